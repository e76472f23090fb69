/*
 * Runs one statement and hands out its cells by one of two paths: a live SQLite statement stepped
 * row by row, or a PostgreSQL reply already held whole in memory. The constructor picks the path,
 * and m_sqlite being set tells the other methods which one they are on. next() must come before
 * the first cell is read, since both paths start ahead of the first row. The helpers at the end
 * prepare query text and values for libpq.
 */
#include "server/storage/row_reader.h"

#include "server/storage/storage.h"

#include <QDate>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <cstring>

namespace server {

namespace {

// Days from 1970-01-01 of a proleptic Gregorian date (the civil calendar's days, in integers).
qint32 daysFromCivil(int y, int m, int d)
{
    // The year is counted from March, so a leap day falls at its end and January and February
    // belong to the year before.
    y -= m <= 2;
    // Integer division rounds towards zero, so a negative year is shifted by 399 first: -1 gives
    // era -1, not 0.
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 2000-03-01: era 5, doe 0, so 730485 - 719468 = 11017.
    return era * 146097 + doe - 719468;
}

constexpr qint32 Epoch2000 = 10957; // 2000-01-01 in days from 1970-01-01

quint32 bigEndian32(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return (quint32(u[0]) << 24) | (quint32(u[1]) << 16) | (quint32(u[2]) << 8) | u[3];
}

quint64 bigEndian64(const char *p) { return (quint64(bigEndian32(p)) << 32) | bigEndian32(p + 4); }

// PostgreSQL type oids of the binary values read below
constexpr Oid Int8 = 20, Int2 = 21, Int4 = 23, Float4 = 700, Float8 = 701, Date = 1082;

[[noreturn]] void wrongType(const char *wanted, int column, Oid type)
{
    throw StorageError(QStringLiteral("column %1 is not %2 (type %3)")
                           .arg(column + 1)
                           .arg(QLatin1String(wanted))
                           .arg(type)
                           .toStdString());
}

void bindSqlite(sqlite3_stmt *s, const QVariantList &params)
{
    for (int i = 0; i < int(params.size()); ++i) {
        const QVariant &v = params[i];
        int rc = SQLITE_OK;
        if (v.isNull()) {
            rc = sqlite3_bind_null(s, i + 1);
        } else if (v.typeId() == QMetaType::Double) {
            rc = sqlite3_bind_double(s, i + 1, v.toDouble());
        } else if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong) {
            rc = sqlite3_bind_int64(s, i + 1, v.toLongLong());
        } else {
            // dates as the Qt driver binds them: ISO text
            const QByteArray text =
                v.typeId() == QMetaType::QDate ? v.toDate().toString(Qt::ISODate).toUtf8() : v.toString().toUtf8();
            // SQLITE_TRANSIENT makes SQLite take its own copy, as text is gone at the end of this
            // block.
            rc = sqlite3_bind_text(s, i + 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        }
        if (rc != SQLITE_OK)
            throwSqliteError(sqlite3_db_handle(s), "bind failed");
    }
}

} // namespace

QDate dateOfDay(qint32 day) { return QDate(2000, 1, 1).addDays(day); }

RowReader::RowReader(Storage &storage, const QString &sql, const QVariantList &params)
    : m_postgres(nullptr, [](pg_result *r) { PQclear(r); })
{
    if (storage.dialect().isSqlite()) {
        m_sqlite = storage.sqliteStatement(sql);
        try {
            bindSqlite(m_sqlite, params);
        } catch (...) {
            // The destructor does not run for a constructor that throws, so the statement is
            // released here.
            Storage::releaseStatement(m_sqlite);
            throw;
        }
    } else {
        m_postgres.reset(storage.postgresRows(sql, params));
        m_rows = PQntuples(m_postgres.get());
    }
}

RowReader::~RowReader()
{
    if (m_sqlite)
        Storage::releaseStatement(m_sqlite);
}

// m_row starts at -1, so the first call lands on row 0. On SQLite the statement does its work
// here, so an error can come after rows were already delivered.
bool RowReader::next()
{
    if (!m_sqlite)
        return ++m_row < m_rows;
    const int rc = sqlite3_step(m_sqlite);
    if (rc == SQLITE_ROW)
        return true;
    if (rc != SQLITE_DONE)
        throwSqliteError(sqlite3_db_handle(m_sqlite), "step failed");
    return false;
}

// Ask this before the other cell methods: SQLite leaves the type undefined once a value was
// converted, and a PostgreSQL null has no bytes for the binary readers.
bool RowReader::isNull(int column) const
{
    return m_sqlite ? sqlite3_column_type(m_sqlite, column) == SQLITE_NULL
                    : PQgetisnull(m_postgres.get(), m_row, column) != 0;
}

// The view is borrowed: on SQLite it lasts until the next step or another conversion of the cell,
// on PostgreSQL as long as the reader.
std::string_view RowReader::text(int column) const
{
    if (m_sqlite) {
        // The text is fetched before its length, since the fetch may convert the value and the
        // length must be that of the UTF-8 form.
        const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_sqlite, column));
        return p ? std::string_view(p, std::size_t(sqlite3_column_bytes(m_sqlite, column))) : std::string_view();
    }
    return std::string_view(PQgetvalue(m_postgres.get(), m_row, column),
                            std::size_t(PQgetlength(m_postgres.get(), m_row, column)));
}

double RowReader::real(int column) const
{
    if (m_sqlite)
        return sqlite3_column_double(m_sqlite, column);
    const Oid type = PQftype(m_postgres.get(), column);
    const char *p = PQgetvalue(m_postgres.get(), m_row, column);
    if (type == Float8) {
        const quint64 bits = bigEndian64(p);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    if (type == Float4) {
        const quint32 bits = bigEndian32(p);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    if (type == Int2 || type == Int4 || type == Int8)
        return double(integer(column));
    wrongType("a number", column, type);
}

qint64 RowReader::integer(int column) const
{
    if (m_sqlite)
        return sqlite3_column_int64(m_sqlite, column);
    const Oid type = PQftype(m_postgres.get(), column);
    const char *p = PQgetvalue(m_postgres.get(), m_row, column);
    switch (type) {
    // The sign comes from the last cast: bytes FF FE make 65534, which as qint16 is -2.
    case Int2: return qint16(quint16((quint8(p[0]) << 8) | quint8(p[1])));
    case Int4: return qint32(bigEndian32(p));
    case Int8: return qint64(bigEndian64(p));
    default: wrongType("an integer", column, type);
    }
}

// Both paths count from 2000-01-01: PostgreSQL's binary date already does, and SQLite's text is
// computed, 2000-03-01 giving 11017 - 10957 = 60.
qint32 RowReader::day(int column) const
{
    if (!m_sqlite) {
        const Oid type = PQftype(m_postgres.get(), column);
        if (type != Date)
            wrongType("a date", column, type);
        return qint32(bigEndian32(PQgetvalue(m_postgres.get(), m_row, column)));
    }
    // SQLite keeps a day as its text, YYYY-MM-DD (the tables' checks hold it so)
    const std::string_view t = text(column);
    const auto digits = [&](std::size_t from, std::size_t n) {
        int v = 0;
        for (std::size_t i = from; i < from + n; ++i) {
            if (t[i] < '0' || t[i] > '9')
                return -1;
            v = v * 10 + (t[i] - '0');
        }
        return v;
    };
    // The length is tested first, so the fixed positions are read only in a text that has them.
    const int y = t.size() == 10 && t[4] == '-' && t[7] == '-' ? digits(0, 4) : -1;
    const int m = y < 0 ? -1 : digits(5, 2), d = y < 0 ? -1 : digits(8, 2);
    if (y < 0 || m < 1 || m > 12 || d < 1 || d > 31)
        throw StorageError(QStringLiteral("column %1 holds \"%2\", not a day (YYYY-MM-DD)")
                               .arg(column + 1)
                               .arg(QString::fromUtf8(t.data(), qsizetype(t.size())))
                               .toStdString());
    return daysFromCivil(y, m, d) - Epoch2000;
}

// In a = ? AND b = 'x?' AND c = ? the outer marks become $1 and $2 while the quoted one stays. A
// doubled quote closes and at once reopens the literal, so it needs no case of its own.
QByteArray numberedParams(const QString &sql)
{
    QString out;
    out.reserve(sql.size() + 16);
    QChar quote;
    int n = 0;
    for (const QChar c : sql) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
        } else if (c == QLatin1Char('?')) {
            out += QLatin1Char('$') + QString::number(++n);
            continue;
        }
        out += c;
    }
    return out.toUtf8();
}

std::optional<QByteArray> paramText(const QVariant &v)
{
    if (v.isNull())
        return std::nullopt;
    switch (v.typeId()) {
    case QMetaType::Bool: return QByteArray(v.toBool() ? "true" : "false");
    case QMetaType::QDate: return v.toDate().toString(Qt::ISODate).toUtf8();
    case QMetaType::QDateTime:
        return v.toDateTime().toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toUtf8();
    // Seventeen significant digits bring back the same double when the text is parsed.
    case QMetaType::Double: return QByteArray::number(v.toDouble(), 'g', 17);
    default: return v.toString().toUtf8();
    }
}

PostgresParams::PostgresParams(const QVariantList &params)
{
    texts.reserve(std::size_t(params.size()));
    for (const QVariant &v : params)
        texts.push_back(paramText(v));
    // The pointers are taken once texts is complete and hold only while it is left unchanged; a
    // null pointer is how libpq is told of a null.
    for (const auto &t : texts)
        values.push_back(t ? t->constData() : nullptr);
}

} // namespace server
