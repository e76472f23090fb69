#pragma once
// A data packet: a typed table (field definitions and rows) that fills a client data set.
// It may carry the data set's unsent changes, so that a copy loaded from it sees the same
// rows and the same change count.

#include "value.h"

#include <QMetaType>

#include <vector>

namespace wire {

enum class FieldType : quint8 { String, FixedString, Integer, Float, Boolean, Date, DateTime };

enum FieldFlag : quint16 {
    Required = 0x01,
    ReadOnly = 0x02,
    Hidden = 0x04,
    InUpdate = 0x08, // provider flags: take part in updating ...
    InWhere = 0x10,  // ... and in record matching
    InKey = 0x20,
    DefaultProviderFlags = InUpdate | InWhere,
};

// The field type that holds values of a database column's type.
FieldType fieldTypeOf(QMetaType columnType);

struct FieldDef {
    QString name;
    FieldType type = FieldType::String;
    int size = 0; // characters for strings, 0 otherwise
    quint16 flags = DefaultProviderFlags;

    friend bool operator==(const FieldDef &, const FieldDef &) = default;
};

using Row = std::vector<Value>;

enum class RowStatus : quint8 { Unmodified, Inserted, Modified };

class DataPacket {
public:
    QList<FieldDef> fields;
    std::vector<Row> rows; // current values, in order; every row has fields.size() values

    // Unsent changes. status is empty when nothing changed, else one entry per row.
    std::vector<RowStatus> status;
    // Original values of the rows whose status is Modified: (row index, original row).
    std::vector<std::pair<qsizetype, Row>> originals;
    // Original values of rows deleted since the last merge.
    std::vector<Row> deleted;

    int fieldIndex(const QString &name) const; // -1 when absent; case-insensitive
    int changeCount() const;                   // inserted + modified + deleted rows
    bool isEmpty() const { return rows.empty(); }

    friend bool operator==(const DataPacket &, const DataPacket &) = default;
};

QString fieldTypeName(FieldType t);
// Whether a value of type v may stand in a field of type t. Null fits every field; an
// integer fits a float field.
bool fitsField(FieldType t, Value::Type v);

} // namespace wire
