/*
 * Gives the SQL text that differs between SQLite and PostgreSQL, so that callers can write one
 * statement for both. forDriver fixes the kind from the driver's name, and the other methods
 * choose by it, except upsert, whose text suits both. They only return strings; running them and
 * binding values is left to the caller.
 */
#include "server/storage/dialect.h"

#include <stdexcept>

namespace server {

// The match is exact, case included: "SQLite" throws.
Dialect Dialect::forDriver(const QString &driver)
{
    if (driver == QLatin1String("sqlite"))
        return Dialect(Kind::Sqlite);
    if (driver == QLatin1String("postgres"))
        return Dialect(Kind::Postgres);
    throw std::invalid_argument("unknown database driver " + driver.toStdString());
}

QString Dialect::qtDriver() const { return isSqlite() ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL"); }

QString Dialect::bigint() const { return isSqlite() ? QStringLiteral("INTEGER") : QStringLiteral("BIGINT"); }

QString Dialect::serialKey() const
{
    // AUTOINCREMENT keeps SQLite from giving a deleted row's number to a new one.
    return isSqlite() ? QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT") : QStringLiteral("BIGSERIAL PRIMARY KEY");
}

QString Dialect::timestamp() const { return isSqlite() ? QStringLiteral("TEXT") : QStringLiteral("TIMESTAMP"); }

QString Dialect::date() const { return isSqlite() ? QStringLiteral("TEXT") : QStringLiteral("DATE"); }

QString Dialect::nowEpoch() const
{
    return isSqlite() ? QStringLiteral("CAST(strftime('%s','now') AS INTEGER)")
                      : QStringLiteral("CAST(EXTRACT(EPOCH FROM now()) AS BIGINT)");
}

QString Dialect::now() const
{
    return isSqlite() ? QStringLiteral("strftime('%Y-%m-%dT%H:%M:%S','now','localtime')")
                      : QStringLiteral("LOCALTIMESTAMP(0)");
}

QString Dialect::today() const
{
    return isSqlite() ? QStringLiteral("date('now', 'localtime')") : QStringLiteral("CURRENT_DATE");
}

QString Dialect::beginTransaction() const
{
    // IMMEDIATE takes SQLite's write lock at the start, so a transaction that reads first cannot
    // fail later when it turns to writing.
    return isSqlite() ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN");
}

QString Dialect::upsert(const QString &table, const QStringList &columns, const QStringList &keys) const
{
    // With table T, columns A and B and key A: INSERT INTO T (A, B) VALUES (?, ?) ON CONFLICT (A)
    // DO UPDATE SET B = excluded.B. Values are bound in the order of columns.
    QStringList placeholders, updates;
    for (const QString &c : columns) {
        placeholders << QStringLiteral("?");
        if (!keys.contains(c))
            updates << QStringLiteral("%1 = excluded.%1").arg(c);
    }
    QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) ON CONFLICT (%4) ")
                      .arg(table, columns.join(QStringLiteral(", ")), placeholders.join(QStringLiteral(", ")),
                           keys.join(QStringLiteral(", ")));
    // When every column is a key nothing is left to set, and an empty SET would be a syntax error.
    sql += updates.isEmpty() ? QStringLiteral("DO NOTHING")
                             : QStringLiteral("DO UPDATE SET ") + updates.join(QStringLiteral(", "));
    return sql;
}

QString Dialect::jsonTexts() const
{
    // One bound JSON array becomes a row per element, so the statement stays the same for a list
    // of any length.
    return isSqlite() ? QStringLiteral("SELECT value FROM json_each(?)")
                      : QStringLiteral("SELECT value FROM json_array_elements_text(CAST(? AS json)) AS j(value)");
}

QString Dialect::lockRowsOf(const QString &alias) const
{
    // SQLite has no row locks or FOR UPDATE clause; the leading space lets callers append the
    // result directly.
    return isSqlite() ? QString() : QStringLiteral(" FOR UPDATE OF ") + alias;
}

QString Dialect::typedPlaceholder(const QString &type) const
{
    return isSqlite() ? QStringLiteral("?") : QStringLiteral("CAST(? AS %1)").arg(type);
}

QString Dialect::dateTimeText(const QString &expression) const
{
    return isSqlite() ? expression : QStringLiteral("to_char(%1, 'YYYY-MM-DD\"T\"HH24:MI:SS.MS')").arg(expression);
}

} // namespace server
