#pragma once
// The values of one field for every row of a client data set or a decoded packet, kept in the field's own
// type (a string column holds QStrings, a date-time column QDateTimes, ...) rather than as
// generic values, so that a large data set costs little more than its packet. Repeated short
// texts read from a packet share one copy.

#include "packet.h"

#include <QHash>

#include <array>
#include <limits>
#include <memory>
#include <vector>

namespace wire {

class Column {
public:
    explicit Column(FieldType type);

    FieldType type() const { return m_type; }
    qsizetype size() const { return m_size; }
    void reserve(qsizetype n);

    // v must already have the column's type (Field::convert) or be null.
    Value value(qsizetype row) const;
    bool isNull(qsizetype row) const
    {
        switch (m_type) {
        case FieldType::String:
        case FieldType::FixedString: return m_text[size_t(row)].isNull();
        case FieldType::DateTime: return m_zone[size_t(row)] == NullZone;
        case FieldType::Date: return !m_date[size_t(row)].isValid();
        default: return m_null[size_t(row)];
        }
    }
    // The stored text of a text column (a null string for null); nullptr for other types.
    const QString *textAt(qsizetype row) const
    {
        const bool text = m_type == FieldType::String || m_type == FieldType::FixedString;
        return text ? &m_text[size_t(row)] : nullptr;
    }
    void set(qsizetype row, const Value &v);
    void append(const Value &v);
    // The same for a text (never null: an empty one stays empty) or a date-time, as a decoder
    // hands them on.
    void appendText(const QString &s);
    void appendDateTime(const QDateTime &dt);
    void insert(qsizetype row, const Value &v);
    // Every row of other, a column of the same type, after this column's rows.
    void append(Column &&other);
    void erase(qsizetype row);
    // Keeps the rows for which keep[row] is true, in order.
    void compact(const std::vector<bool> &keep);

    // While loading, equal texts are stored once; stops sharing once a column shows too many
    // distinct values to be worth a dictionary.
    void beginLoad();
    void endLoad()
    {
        m_intern.reset();
        m_lastInterned = QString();
        m_recent = {};
    }

    // A text column's rows as codes into its few distinct texts (codeTexts(); code 0 is the
    // null text), made when first asked for and kept through later changes; null when the
    // column holds more than 255 distinct texts or no texts. A filter then reads a byte a row.
    const std::vector<quint8> *codes() const;
    const std::vector<QString> &codeTexts() const { return m_codeTexts; }

    // m_zone of a null date-time
    static constexpr qint32 NullZone = std::numeric_limits<qint32>::min();

private:
    bool textual() const;
    // The code of s, added when new; false when there is no room left (the codes are dropped).
    bool codeOf(const QString &s, quint8 &code) const;
    void dropCodes() const;
    // After m_text[row] was written or inserted.
    void recode(qsizetype row, bool inserted);
    QString text(const Value &v);
    void setDateTime(qsizetype row, const Value &v);

    FieldType m_type;
    qsizetype m_size = 0;
    std::vector<QString> m_text;
    // Date-times as the instant and how it was expressed (zone code), so that a date-time with
    // an offset costs no allocation per cell.
    std::vector<qint64> m_msecs;
    std::vector<qint32> m_zone;
    mutable qint64 m_lastMsecs = 0;
    mutable qint32 m_lastZone = 0;
    mutable QDateTime m_lastDateTime;
    std::vector<QDate> m_date;
    std::vector<double> m_float;
    std::vector<qint64> m_int;                         // integers and Booleans
    std::vector<bool> m_null;                          // numbers and Booleans; texts and dates use their own null
    std::shared_ptr<QHash<QString, QString>> m_intern; // while loading only
    QString m_lastInterned;
    // The last texts met and their interned copies: a packet hands the same shared text down
    // a column, which is then found by its address without hashing it.
    std::array<std::pair<QString, QString>, 16> m_recent;
    std::size_t m_nextRecent = 0;
    enum class Codes : quint8 { NotMade, Kept, TooMany };
    mutable Codes m_codes = Codes::NotMade;
    mutable std::vector<quint8> m_code;
    mutable std::vector<QString> m_codeTexts;
};

// A data packet of rows only (no unsent changes), decoded straight into one column per field.
struct ColumnPacket {
    QList<FieldDef> fields;
    std::vector<Column> columns;
    qsizetype rows = 0;

    // The same packet as rows of values.
    DataPacket toRows() const;
    // The rows of other, a packet of the same fields, after these.
    void append(ColumnPacket &&other);
};

} // namespace wire
