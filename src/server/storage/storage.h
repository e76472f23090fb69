#pragma once
// One database connection, used by one thread only: the thread that created it. Every
// statement is prepared and takes its values as bound parameters.

#include "server/storage/dialect.h"
#include "server/storage/statement_interrupts.h"
#include "server/settings.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariantList>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;
struct pg_cancel;
struct pg_result;

namespace server {

class ReportConnection;

// Thrown instead of the call's own outcome when its time budget ran out (Storage::startBudget):
// what the call read so far cannot be trusted, so it must start again elsewhere. Not a
// std::exception, so that no handler takes it for one of its own failures.
struct BudgetSpent {};

// A failed database operation. what() carries the driver's text: for the log, not for clients.
class StorageError : public std::runtime_error {
public:
    // Busy: another connection held the lock longer than the lock timeout (PostgreSQL
    // 55P03, SQLite busy or locked). Timeout: the statement ran past the statement timeout
    // (57014). Both pass: the same call may succeed when tried again.
    enum class Kind { Other, Busy, Timeout };

    explicit StorageError(const std::string &what, Kind kind = Kind::Other) : std::runtime_error(what), m_kind(kind) {}
    StorageError(const QString &what, const class QSqlError &error);

    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// Sets SQLite up for a server of one connection per thread: no process-wide memory
// statistics (a mutex taken on every allocation, which queues all threads on one lock) and no
// mutex per connection. Must run before the first SQLite connection opens; false when SQLite
// was already in use, and the defaults then stay.
bool configureSqliteForThreads();

class Storage {
public:
    // Opens the connection under connectionName, unique per thread. Throws StorageError.
    // With interrupts, the connection's running statement can be stopped from another
    // thread, and once interrupts is stopping every new statement (but ROLLBACK) is refused.
    Storage(const DatabaseSettings &settings, const QString &connectionName, StatementInterrupts *interrupts = nullptr);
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
    // At most MaxCachedStatements texts are kept; past that, the idle ones are dropped.
    QSqlQuery &execCached(const QString &sql, const QVariantList &params, bool forwardOnly = false);

    // On SQLite: sql prepared through the SQLite C API under this connection, kept for the
    // next run of the same text, with no values bound. Release it with releaseStatement
    // (SqliteStatementLease does) so that it ends its read and can run again. Throws StorageError.
    sqlite3_stmt *sqliteStatement(const QString &sql);
    static void releaseStatement(sqlite3_stmt *statement);

    // On PostgreSQL: sql run through libpq on this connection, '?' placeholders bound from
    // params, its rows in binary, all in one reply; the caller frees it with PQclear (RowReader
    // does). Throws StorageError.
    pg_result *postgresRows(const QString &sql, const QVariantList &params);

    static constexpr std::size_t MaxCachedStatements = 64;

    // False once the connection itself failed (not a statement); the owner then opens a new one.
    bool healthy() const { return m_healthy; }

    // On SQLite: until endBudget(), a statement still running once budget has passed since
    // startBudget stops (SQLITE_INTERRUPT) and overBudget() holds, as for every statement
    // started later. False on other databases, which then run without a budget.
    bool startBudget(std::chrono::microseconds budget);
    void endBudget();
    bool overBudget() const { return m_overBudget; }

    // Where another connection of this thread registers its own interrupt; may be null.
    StatementInterrupts *interrupts() const { return m_interrupts; }
    // The server is stopping: a call in flight gives up instead of starting more work.
    bool stopping() const { return m_interrupts && m_interrupts->stopping(); }

    // This thread's connection for report and catalogue queries (report_connection.h), opened
    // on first use and again after it broke. Throws StorageError.
    ReportConnection &reportConnection();

private:
    friend class ReadSnapshot;
    [[noreturn]] void fail(const QString &what, const class QSqlError &error);
    void refuseWhenStopping(const QString &sql) const;
    void registerInterrupt();
    sqlite3 *sqliteHandle() const; // null on other databases
    static int budgetCheck(void *storage);

    Dialect m_dialect;
    DatabaseSettings m_settings;
    QString m_name;
    std::unique_ptr<ReportConnection> m_reports;
    bool m_healthy = true;
    mutable sqlite3 *m_sqliteHandle = nullptr; // SQLite: the open connection's, once looked up
    std::chrono::steady_clock::time_point m_budgetEnd;
    bool m_budgeted = false;
    bool m_overBudget = false;
    static constexpr int BudgetCheckSteps = 1000; // about 10 us of work between looks at the clock
    struct Finalizer {
        void operator()(sqlite3_stmt *s) const;
    };
    // Nodes, not a flat table: a reference handed out stays valid while other texts are added.
    std::unordered_map<QString, std::unique_ptr<QSqlQuery>> m_cache;
    std::unordered_map<QString, std::unique_ptr<sqlite3_stmt, Finalizer>> m_sqliteCache;
    struct CancelFree {
        void operator()(pg_cancel *c) const;
    };
    StatementInterrupts *m_interrupts = nullptr;
    std::unique_ptr<pg_cancel, CancelFree> m_cancel;           // PostgreSQL: the backend to send a cancel to
    StatementInterrupts::Registration m_interruptRegistration; // last: goes first
};

// On SQLite, the statements run while it lives read one snapshot of the database, in one read
// transaction instead of one each (each costs the WAL's shared-memory locks). For what only
// reads: a write under it may fail. Ends with COMMIT, or ROLLBACK when left by a throw. A
// no-op on other databases.
class ReadSnapshot {
public:
    explicit ReadSnapshot(Storage &storage);
    ~ReadSnapshot();
    ReadSnapshot(const ReadSnapshot &) = delete;
    ReadSnapshot &operator=(const ReadSnapshot &) = delete;

private:
    Storage *m_storage = nullptr; // null when there is nothing to end
    int m_exceptions;
};

// Hands a cached statement back (reset, values cleared) when the scope ends, also on a throw.
class SqliteStatementLease {
public:
    SqliteStatementLease(Storage &storage, const QString &sql) : m_statement(storage.sqliteStatement(sql)) {}
    ~SqliteStatementLease() { Storage::releaseStatement(m_statement); }
    SqliteStatementLease(const SqliteStatementLease &) = delete;
    SqliteStatementLease &operator=(const SqliteStatementLease &) = delete;
    sqlite3_stmt *get() const { return m_statement; }

private:
    sqlite3_stmt *m_statement;
};

// Throws the StorageError for the last failure on db ("what: SQLite's message"), Busy when
// the database was locked.
[[noreturn]] void throwSqliteError(sqlite3 *db, const char *what);

} // namespace server
