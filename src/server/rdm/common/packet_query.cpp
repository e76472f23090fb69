/*
 * Turns query results into packet rows, in two ways. packetFromQuery builds a packet in memory
 * from a Qt query, converting through columnValue. writeRows sends rows straight into a
 * PacketWriter, choosing the SQLite API or the Qt driver by dialect; both routes put the leading
 * values first and then the query's columns, and the writer's fields must be set in that order
 * beforehand. Date texts repeat a lot, so both routes keep the last one converted for a column and
 * reuse its result.
 */
#include "server/rdm/common/packet_query.h"

#include "server/storage/storage.h"

#include "wire/local_time.h"

#include <QVariant>

#include <sqlite3.h>

#include <cstring>

namespace server::modules {

wire::FieldDef field(const QString &name, wire::FieldType type, int size, quint16 flags)
{
    return wire::FieldDef{name, type, size, flags};
}

wire::Value columnValue(const QSqlQuery &q, int i, wire::FieldType t)
{
    // Null is settled before the conversions, which would otherwise turn it into 0, false or an
    // empty text.
    const QVariant v = q.value(i);
    if (v.isNull())
        return wire::Value();
    switch (t) {
    case wire::FieldType::String:
    case wire::FieldType::FixedString: return wire::Value(v.toString());
    case wire::FieldType::Integer: return wire::Value(qint64(v.toLongLong()));
    case wire::FieldType::Float: return wire::Value(v.toDouble());
    case wire::FieldType::Boolean: return wire::Value(v.toBool());
    case wire::FieldType::Date: return wire::Value(v.toDate());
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

// Columns are matched to fields by position, so the SELECT must list them in the order of fields.
// Reading starts with the row after the query's current one: a caller that has already called
// next() loses that row. The query is finished on return.
wire::DataPacket packetFromQuery(QSqlQuery &q, QList<wire::FieldDef> fields)
{
    wire::DataPacket p;
    p.fields = std::move(fields);
    const int n = int(p.fields.size());
    std::vector<wire::FieldType> types;
    types.reserve(size_t(n));
    for (const wire::FieldDef &f : p.fields)
        types.push_back(f.type);
    while (q.next()) {
        wire::Row row;
        row.reserve(size_t(n));
        for (int i = 0; i < n; ++i)
            row.push_back(columnValue(q, i, types[size_t(i)]));
        p.rows.push_back(std::move(row));
    }
    q.finish();
    return p;
}

namespace {

// Binds as the Qt driver does: dates as ISO text, everything else by its own type.
void bind(sqlite3 *db, sqlite3_stmt *s, int index, const QVariant &v)
{
    int rc = SQLITE_OK;
    if (v.isNull()) {
        rc = sqlite3_bind_null(s, index);
    } else {
        switch (v.typeId()) {
        case QMetaType::QString: {
            const QByteArray utf8 = v.toString().toUtf8();
            // The bytes live until the end of this case and the statement runs later, so SQLite
            // has to take its own copy.
            rc = sqlite3_bind_text(s, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
            break;
        }
        case QMetaType::QDate: {
            const QByteArray text = v.toDate().toString(Qt::ISODate).toLatin1();
            rc = sqlite3_bind_text(s, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
            break;
        }
        case QMetaType::Int:
        case QMetaType::LongLong: rc = sqlite3_bind_int64(s, index, v.toLongLong()); break;
        case QMetaType::Double: rc = sqlite3_bind_double(s, index, v.toDouble()); break;
        default: throw StorageError(std::string("cannot bind a parameter of type ") + v.typeName());
        }
    }
    if (rc != SQLITE_OK)
        throwSqliteError(db, "bind failed");
}

// Columns repeat date texts (the month, the deadline): the last one is kept with the cell
// it was written as.
struct DateCache {
    QByteArray text;
    QByteArray cell;
    // Tells an unused cache from one holding an empty text; without it a first empty text would
    // match and repeat a cell never written.
    bool have = false;
};

// Reads exactly n bytes, so the caller must know they exist. "03" gives 3, and a character that is
// not a digit gives -1, which no run of digits can.
int digitsAt(const char *s, int n)
{
    int v = 0;
    for (int i = 0; i < n; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return -1;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

// "YYYY-MM-DD" gives its local midnight; "YYYY-MM-DDTHH:MM:SS[.zzz]" local time, as the
// columns are written, with the day's offset (wire/local_time.h: no time-zone lock). Anything
// else is read as the Qt driver would read it.
// A date text (the local day's start) or a date-time text of SQLite as its local date and
// time; false for any other form.
bool sqliteWallClock(const char *s, qsizetype n, QDate &date, QTime &time)
{
    // The length is tested first, which is what makes the fixed positions below readable: 10 is a
    // day, 19 a time to the second, 23 one with milliseconds. "2024-03-17T14:05:09.250" has 23
    // characters and gives 250 ms. date and time are set on success alone.
    if ((n == 10 || n == 19 || n == 23) && s[4] == '-' && s[7] == '-') {
        const QDate d(digitsAt(s, 4), digitsAt(s + 5, 2), digitsAt(s + 8, 2));
        if (d.isValid() && n == 10) {
            date = d;
            time = QTime(0, 0);
            return true;
        }
        // At length 19 the test stops before s[19], which is past the last character.
        if (d.isValid() && s[10] == 'T' && s[13] == ':' && s[16] == ':' && (n == 19 || s[19] == '.')) {
            const int h = digitsAt(s + 11, 2), m = digitsAt(s + 14, 2), sec = digitsAt(s + 17, 2);
            const int ms = n == 23 ? digitsAt(s + 20, 3) : 0;
            const QTime t(h, m, sec, ms);
            if (h >= 0 && m >= 0 && sec >= 0 && ms >= 0 && t.isValid()) {
                date = d;
                time = t;
                return true;
            }
        }
    }
    return false;
}

QDateTime sqliteDateTime(const char *s, qsizetype n)
{
    QDate d;
    QTime t;
    // The quick reading covers the usual forms; a text with a blank in place of the T, for
    // example, falls through to Qt's parser. A text that Qt cannot read either gives an invalid
    // date-time, not an exception.
    if (sqliteWallClock(s, n, d, t))
        return n == 10 ? wire::localStartOfDay(d) : wire::localDateTime(d, t);
    if (n == 10)
        return QDate::fromString(QString::fromUtf8(s, n), Qt::ISODate).startOfDay();
    return QVariant(QString::fromUtf8(s, n)).toDateTime();
}

bool sameBytes(const QByteArray &a, const char *b, qsizetype n)
{
    return a.size() == n && std::memcmp(a.constData(), b, size_t(n)) == 0;
}

// A number in a text column, or text in a number column, reads as the Qt driver reads it.
QVariant driverVariant(sqlite3_stmt *s, int i)
{
    // SQLite types each value and not the column, so the choice is made cell by cell. A null cell
    // would come out as an empty text here; writeCell deals with nulls before calling.
    switch (sqlite3_column_type(s, i)) {
    case SQLITE_INTEGER: return QVariant(qlonglong(sqlite3_column_int64(s, i)));
    case SQLITE_FLOAT: return QVariant(sqlite3_column_double(s, i));
    default: break;
    }
    // The text is fetched before its length, so that the byte count belongs to the UTF-8 form.
    const char *text = reinterpret_cast<const char *>(sqlite3_column_text(s, i));
    return QVariant(QString::fromUtf8(text ? text : "", text ? sqlite3_column_bytes(s, i) : 0));
}

void writeCell(wire::PacketWriter &out, sqlite3_stmt *s, int i, wire::FieldType t, DateCache &cache)
{
    // The type is read before the value because SQLite leaves it undefined once a cell has been
    // converted, for instance by asking a number for its text.
    const int kind = sqlite3_column_type(s, i);
    if (kind == SQLITE_NULL) {
        out.null();
        return;
    }
    switch (t) {
    case wire::FieldType::String:
    case wire::FieldType::FixedString: {
        if (kind != SQLITE_TEXT) {
            out.text(driverVariant(s, i).toString());
            return;
        }
        const char *text = reinterpret_cast<const char *>(sqlite3_column_text(s, i));
        // A text cell with no pointer means SQLite failed to produce it, so this is an error and
        // not an empty string.
        if (!text)
            throwSqliteError(sqlite3_db_handle(s), "reading a text failed");
        out.utf8(text, sqlite3_column_bytes(s, i));
        return;
    }
    case wire::FieldType::Integer:
        // A real in an integer field goes through QVariant, which rounds: 2.7 gives 3, where
        // sqlite3_column_int64 would cut it to 2.
        out.integer(kind == SQLITE_INTEGER ? sqlite3_column_int64(s, i) : driverVariant(s, i).toLongLong());
        return;
    case wire::FieldType::Float:
        // Text goes through QVariant as well: "12abc" gives 0 there, while SQLite itself would
        // read 12.
        out.real(kind == SQLITE_TEXT ? driverVariant(s, i).toDouble() : sqlite3_column_double(s, i));
        return;
    case wire::FieldType::Boolean: out.boolean(driverVariant(s, i).toBool()); return;
    case wire::FieldType::Date:
    case wire::FieldType::DateTime: {
        if (kind != SQLITE_TEXT) {
            const QVariant v = driverVariant(s, i);
            if (t == wire::FieldType::Date)
                out.date(v.toDate());
            else
                out.dateTime(v.toDateTime());
            return;
        }
        const char *text = reinterpret_cast<const char *>(sqlite3_column_text(s, i));
        const qsizetype n = sqlite3_column_bytes(s, i);
        if (!text)
            throwSqliteError(sqlite3_db_handle(s), "reading a text failed");
        // The raw bytes are compared, so a hit skips both parsing and encoding. The key does not
        // include the field type, so a cache must stay with one column.
        if (cache.have && sameBytes(cache.text, text, n)) {
            out.repeat(cache.cell);
            return;
        }
        // Taken before anything is written: since(at) below cuts the finished cell out of the
        // output from this point.
        const qsizetype at = out.position();
        QDate date;
        QTime time;
        // most days need no QDateTime (whose local offset Qt works out under a lock)
        const bool written =
            t == wire::FieldType::DateTime && sqliteWallClock(text, n, date, time) && out.localDateTime(date, time);
        if (!written && t == wire::FieldType::Date)
            out.date(sqliteDateTime(text, n).date());
        else if (!written)
            out.dateTime(sqliteDateTime(text, n));
        cache.text = QByteArray(text, n);
        cache.cell = out.since(at);
        cache.have = true;
        return;
    }
    }
}

// The rows through the Qt driver (PostgreSQL), the same values as writeSqliteRows.
void writeQueryRows(Storage &storage, const QString &sql, const QVariantList &params, const wire::Row &leading,
                    wire::PacketWriter &out)
{
    QSqlQuery &q = storage.execCached(sql, params, true);
    const QList<wire::FieldDef> &fields = out.fields();
    const int n = int(fields.size());
    const int skip = int(leading.size());
    // The rows of a month mostly share their month and limit date: converting a date text
    // to a local date-time is the dearest step, so a repeat reuses the previous value.
    std::vector<std::pair<QString, wire::Value>> lastDate(static_cast<size_t>(n));
    while (q.next()) {
        out.startRow();
        for (const wire::Value &v : leading)
            out.value(v);
        // Field i is filled from column i - skip: with two leading values, field 2 reads column 0.
        for (int i = skip; i < n; ++i) {
            const wire::FieldType type = fields[i].type;
            if (type != wire::FieldType::DateTime) {
                out.value(columnValue(q, i - skip, type));
                continue;
            }
            auto &[text, value] = lastDate[size_t(i)];
            const QVariant v = q.value(i - skip);
            if (v.isNull()) {
                out.null();
                continue;
            }
            const QString s = v.toString();
            // A null QString equals an empty one, so the isNull test is what forces the first
            // conversion when the first text is empty.
            if (s != text || text.isNull()) {
                text = s;
                value = localDateTimeText(s);
            }
            out.value(value);
        }
    }
    q.finish();
}

} // namespace

wire::Value localDateTimeText(const QString &text)
{
    // Characters outside Latin-1 become question marks, which are not digits. Since each character
    // is then one byte, the positions checked in sqliteWallClock hold.
    const QByteArray latin1 = text.toLatin1();
    return wire::Value(sqliteDateTime(latin1.constData(), latin1.size()));
}

void writeSqliteRows(Storage &storage, const QString &sql, const QVariantList &params, const wire::Row &leading,
                     wire::PacketWriter &out)
{
    const SqliteStatementLease statement(storage, sql);
    sqlite3_stmt *raw = statement.get();
    sqlite3 *handle = sqlite3_db_handle(raw);
    const int columns = sqlite3_column_count(raw);
    const QList<wire::FieldDef> &fields = out.fields();
    const qsizetype width = fields.size();
    // Two leading values and eight columns need ten fields. The loops below index types and caches
    // by column without further checks, so a mismatch has to stop here.
    if (qsizetype(leading.size()) + columns != width)
        throw StorageError("the query's columns do not match the packet's fields");
    // SQLite treats a parameter left unbound as null and raises no error; the query would quietly
    // match the wrong rows.
    if (params.size() != sqlite3_bind_parameter_count(raw))
        throw StorageError("the query's parameters do not match the values given");
    for (qsizetype i = 0; i < params.size(); ++i)
        bind(handle, raw, int(i + 1), params[i]);

    // Leaves out the leading fields, so that types and caches are both indexed by the query's
    // column.
    std::vector<wire::FieldType> types;
    for (qsizetype i = qsizetype(leading.size()); i < width; ++i)
        types.push_back(fields[i].type);
    std::vector<DateCache> caches(static_cast<size_t>(columns));
    std::vector<QByteArray> leadingCells; // the same in every row: written once, then repeated
    for (;;) {
        const int rc = sqlite3_step(raw);
        if (rc == SQLITE_DONE)
            break;
        // Rows already written stay in out when a later step fails, so the caller must not send a
        // packet after the exception.
        if (rc != SQLITE_ROW)
            throwSqliteError(handle, "query failed");
        out.startRow();
        // Encodes the leading values on the first row. With no leading values the list stays empty
        // and this branch runs again for each row, doing nothing.
        if (leadingCells.empty()) {
            for (const wire::Value &v : leading) {
                const qsizetype at = out.position();
                out.value(v);
                leadingCells.push_back(out.since(at));
            }
        } else {
            for (const QByteArray &cell : leadingCells)
                out.repeat(cell);
        }
        for (int i = 0; i < columns; ++i)
            writeCell(out, raw, i, types[size_t(i)], caches[size_t(i)]);
    }
}

void writeRows(Storage &storage, const QString &sql, const QVariantList &params, const wire::Row &leading,
               wire::PacketWriter &out)
{
    // SQLite is read through its own API: Qt's layer costs a QVariant and a UTF-16 copy per cell.
    if (storage.dialect().isSqlite())
        writeSqliteRows(storage, sql, params, leading, out);
    else
        writeQueryRows(storage, sql, params, leading, out);
}

} // namespace server::modules
