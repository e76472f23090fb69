#pragma once
// Data packets filled from query results: one packet row per result row, the columns in
// field order, each read as its field's type (SQLite hands dates back as text).

#include "wire/packet.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace server::modules {

wire::FieldDef field(const QString &name, wire::FieldType type, int size = 0,
                     quint16 flags = wire::DefaultProviderFlags);

// The value of column i as a value of field type t; SQL null stays null.
wire::Value columnValue(const QSqlQuery &q, int i, wire::FieldType t);

// Reads every remaining row of q; q's columns are the packet's fields, in order.
wire::DataPacket packetFromQuery(QSqlQuery &q, QList<wire::FieldDef> fields);

// Runs sql on db's SQLite connection through the SQLite C API and appends its rows to p:
// each row is leading followed by the result's columns, read as the types of the fields
// after leading. Gives the same values as columnValue. For large results, where a QVariant
// and a UTF-16 copy per cell cost as much as the query. Throws StorageError.
void appendSqliteRows(const QSqlDatabase &db, const QString &sql, const QVariantList &params,
                      const wire::Row &leading, wire::DataPacket &p);

} // namespace server::modules
