#pragma once
// A field of a data set: its definition (name, type, size, labels, flags) and typed access to
// its value in the data set's active record. The value accessors read the record the data set
// is on: the edit buffer while editing, the row being calculated inside a calc-fields or
// display-text handler, else the current row.

#include "wire/packet.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <functional>

namespace host {

class DataSet;

class Field {
public:
    // Returns the text a control shows for the field's value; the field reads the row shown.
    using GetTextHandler = std::function<QString(const Field &)>;

    Field(DataSet *owner, const QString &name, wire::FieldType type, int size, bool calculated);
    Field(const Field &) = delete;
    Field &operator=(const Field &) = delete;

    DataSet *dataSet() const { return m_owner; }
    const QString &name() const { return m_name; }
    wire::FieldType type() const { return m_type; }
    int size() const { return m_size; }
    bool calculated() const { return m_calculated; }
    int index() const { return m_index; } // position among the data set's fields

    QString displayLabel() const { return m_label.isEmpty() ? m_name : m_label; }
    void setDisplayLabel(const QString &label);
    int displayWidth() const; // characters; defaults to the size of strings
    void setDisplayWidth(int chars);
    bool visible() const { return m_visible; }
    void setVisible(bool visible);
    bool readOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }
    bool required() const { return m_required; }
    void setRequired(bool required) { m_required = required; }
    quint16 providerFlags() const { return m_providerFlags; } // wire::InUpdate | InWhere | InKey
    void setProviderFlags(quint16 flags) { m_providerFlags = flags; }

    wire::Value value() const;
    bool isNull() const { return value().isNull(); }
    QString asString() const;
    QDateTime asDateTime() const;
    QDate asDate() const;
    double asFloat() const;
    qint64 asInteger() const;
    bool asBoolean() const;
    QVariant asVariant() const { return value().toVariant(); }

    // Needs the data set in edit or insert state (a calculated field: inside the calc-fields
    // handler). Refuses a read-only field, a value that does not convert to the field's type
    // and a string longer than the field's size, with a DataSetError.
    void setValue(const wire::Value &v);
    void setAsVariant(const QVariant &v) { setValue(wire::Value::fromVariant(v)); }
    void clear() { setValue(wire::Value()); }

    // The text shown for the value: the get-text handler's, else asString().
    QString displayText() const;
    void setOnGetText(GetTextHandler handler) { m_onGetText = std::move(handler); }
    bool hasGetTextHandler() const { return bool(m_onGetText); }

    // The value converted to this field's type; throws DataSetError when it does not convert.
    wire::Value convert(const wire::Value &v) const;
    // Text of a value of this field's type as asString() gives it.
    static QString textOf(wire::FieldType type, const wire::Value &v);

    wire::FieldDef definition() const;               // for a data packet
    void adoptDefinition(const wire::FieldDef &def); // type, size and flags from a packet

    // Kept by the owning data set: the field's position and where it stores its values.
    void setIndex(int i) { m_index = i; }
    int slot() const { return m_slot; }
    void setSlot(int slot) { m_slot = slot; }

private:
    DataSet *m_owner;
    QString m_name;
    wire::FieldType m_type;
    int m_size;
    bool m_calculated;
    int m_index = -1;
    int m_slot = -1;
    QString m_label;
    int m_displayWidth = 0;
    bool m_visible = true;
    bool m_readOnly = false;
    bool m_required = false;
    quint16 m_providerFlags = wire::DefaultProviderFlags;
    GetTextHandler m_onGetText;
};

} // namespace host
