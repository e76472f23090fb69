/*
 * Copies a query's rows into a wire packet, converting each column to the type its field declares.
 * Columns and fields are matched by position, not by name, so the query must select them in field
 * order.
 */
#include "packet_query.h"

#include <QVariant>

namespace server::modules {

wire::FieldDef field(const QString &name, wire::FieldType type, int size, quint16 flags)
{
    return wire::FieldDef{name, type, size, flags};
}

wire::Value columnValue(const QSqlQuery &q, int i, wire::FieldType t)
{
    const QVariant v = q.value(i);
    // Tested before the conversions, which would turn a NULL into 0, false or an empty text.
    if (v.isNull())
        return wire::Value();
    switch (t) {
    case wire::FieldType::String:
    case wire::FieldType::FixedString:
        return wire::Value(v.toString());
    case wire::FieldType::Integer:
        return wire::Value(qint64(v.toLongLong()));
    case wire::FieldType::Float:
        return wire::Value(v.toDouble());
    case wire::FieldType::Boolean:
        return wire::Value(v.toBool());
    case wire::FieldType::Date:
        return wire::Value(v.toDate());
    // The text "2024-03-05" has ten characters and becomes the start of that day.
    case wire::FieldType::DateTime: {
        // a day column read into a date-time field: SQLite gives "YYYY-MM-DD"
        if (v.typeId() == QMetaType::QString && v.toString().size() == 10)
            return wire::Value(QDate::fromString(v.toString(), Qt::ISODate).startOfDay());
        if (v.typeId() == QMetaType::QDate)
            return wire::Value(v.toDate().startOfDay());
        return wire::Value(v.toDateTime());
    }
    }
    return wire::Value();
}

wire::DataPacket packetFromQuery(QSqlQuery &q, QList<wire::FieldDef> fields)
{
    wire::DataPacket p;
    p.fields = std::move(fields);
    const int n = int(p.fields.size());
    std::vector<wire::FieldType> types;
    types.reserve(size_t(n));
    for (const wire::FieldDef &f : p.fields)
        types.push_back(f.type);
    // The query must be executed but not yet stepped, or its first row is skipped. An empty result
    // still yields a packet with its fields.
    while (q.next()) {
        wire::Row row;
        row.reserve(size_t(n));
        for (int i = 0; i < n; ++i)
            row.push_back(columnValue(q, i, types[size_t(i)]));
        p.rows.push_back(std::move(row));
    }
    return p;
}

} // namespace server::modules
