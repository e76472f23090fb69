#pragma once
// One database connection, used by one thread only: the thread that created it. Every
// statement is prepared and takes its values as bound parameters.

#include "server/storage/dialect.h"
#include "server/settings.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QHash>
#include <QVariantList>

#include <stdexcept>

namespace server {

// A failed database operation. what() carries the driver's text: for the log, not for clients.
class StorageError : public std::runtime_error {
public:
    // Busy: another connection held the lock longer than the lock timeout (PostgreSQL
    // 55P03, SQLite busy or locked). Timeout: the statement ran past the statement timeout
    // (57014). Both pass: the same call may succeed when tried again.
    enum class Kind { Other, Busy, Timeout };

    explicit StorageError(const std::string &what, Kind kind = Kind::Other)
        : std::runtime_error(what), m_kind(kind) {}
    StorageError(const QString &what, const class QSqlError &error);

    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

class Storage {
public:
    // Opens the connection under connectionName, unique per thread. Throws StorageError.
    Storage(const DatabaseSettings &settings, const QString &connectionName);
    ~Storage();
    Storage(const Storage &) = delete;
    Storage &operator=(const Storage &) = delete;

    const Dialect &dialect() const { return m_dialect; }
    QSqlDatabase database() const;

    // Prepares, binds params in order and runs sql; throws StorageError on failure.
    QSqlQuery exec(const QString &sql, const QVariantList &params = {});

    // Like exec, but keeps the prepared statement for the next run of the same text. For
    // statements run on every call; the result is valid until that text runs again.
    // forwardOnly keeps no row cache: for a caller that reads the rows once, with next(),
    // and finishes the query before running another statement.
    QSqlQuery &execCached(const QString &sql, const QVariantList &params, bool forwardOnly = false);

    // False once the connection itself failed (not a statement); the owner then opens a new one.
    bool healthy() const { return m_healthy; }

private:
    [[noreturn]] void fail(const QString &what, const class QSqlError &error);

    Dialect m_dialect;
    QString m_name;
    bool m_healthy = true;
    QHash<QString, QSqlQuery> m_cache;
};

} // namespace server
