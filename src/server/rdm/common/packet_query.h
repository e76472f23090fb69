#pragma once
// Data packets filled from query results: one packet row per result row, the columns in
// field order, each read as its field's type (SQLite hands dates back as text).

#include "wire/packet.h"
#include "wire/packet_writer.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace server {
class Storage;
}

namespace server::modules {

wire::FieldDef field(const QString &name, wire::FieldType type, int size = 0,
                     quint16 flags = wire::DefaultProviderFlags);

// The value of column i as a value of field type t; SQL null stays null.
wire::Value columnValue(const QSqlQuery &q, int i, wire::FieldType t);

// A date-time column's text as the columns are written ("YYYY-MM-DD" or
// "YYYY-MM-DDTHH:MM:SS[.zzz]", local time), as a date-time value; null when it is no such text.
wire::Value localDateTimeText(const QString &text);

// Reads every remaining row of q, then finishes it; q's columns are the packet's fields, in order.
wire::DataPacket packetFromQuery(QSqlQuery &q, QList<wire::FieldDef> fields);

// Runs sql on storage's SQLite connection through the SQLite C API (the statement prepared once
// per connection) and writes its rows into out as they are stepped: each row is leading
// followed by the result's columns, read as the types of the fields after leading. Gives the
// same values as columnValue. For large results, where a QVariant, a UTF-16 copy and a value
// per cell cost as much as the query. Throws StorageError.
void writeSqliteRows(Storage &storage, const QString &sql, const QVariantList &params, const wire::Row &leading,
                     wire::PacketWriter &out);

// The rows of sql written into out as writeSqliteRows does, on whichever database storage
// runs: through the SQLite C API there, through the Qt driver (the statement cached on the
// connection) on PostgreSQL.
void writeRows(Storage &storage, const QString &sql, const QVariantList &params, const wire::Row &leading,
               wire::PacketWriter &out);

} // namespace server::modules
