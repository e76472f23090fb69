#pragma once
// The SQL differences between the databases the server runs on. Everything else is
// written once, in the SQL both accept.

#include <QString>
#include <QStringList>

namespace server {

class Dialect {
public:
    enum class Kind { Sqlite, Postgres };

    explicit Dialect(Kind kind) : m_kind(kind) {}
    static Dialect forDriver(const QString &driver); // "sqlite" or "postgres"

    Kind kind() const { return m_kind; }
    bool isSqlite() const { return m_kind == Kind::Sqlite; }
    QString qtDriver() const; // QSQLITE or QPSQL

    QString bigint() const;
    QString serialKey() const; // an integer primary key the database numbers itself
    QString timestamp() const; // column type of a date-time
    QString date() const;      // column type of a calendar day
    QString nowEpoch() const;  // the database clock, in seconds since 1970 (integer)
    QString now() const;       // the database clock as a date-time
    QString today() const;     // the database clock's day (local time)

    // The statement that opens a write transaction. SQLite takes the write lock at once, so
    // that two writers wait on busy_timeout instead of one failing on its first write.
    QString beginTransaction() const;

    // INSERT ... ON CONFLICT (keys) DO UPDATE with one positional placeholder per column.
    QString upsert(const QString &table, const QStringList &columns, const QStringList &keys) const;

    // A subquery of one column, value, over the texts of one bound JSON array of strings: a
    // list of any length in one parameter (an IN list of placeholders stops at the bound
    // values a statement may have).
    QString jsonTexts() const;

    // The end of a SELECT that locks the rows it reads of the table named alias until the
    // transaction ends (" FOR UPDATE OF alias"); empty on SQLite, whose write transaction
    // holds the whole database from its start.
    QString lockRowsOf(const QString &alias) const;
    // A positional placeholder of the given SQL type where the type cannot be inferred (a
    // VALUES list): "CAST(? AS type)", or "?" on SQLite, which takes any value anywhere.
    QString typedPlaceholder(const QString &type) const;
    // A date-time column read as text "YYYY-MM-DDTHH:MM:SS.zzz": SQLite keeps it so already; on
    // PostgreSQL the text spares the driver a conversion to local time per cell.
    QString dateTimeText(const QString &expression) const;

private:
    Kind m_kind;
};

} // namespace server
