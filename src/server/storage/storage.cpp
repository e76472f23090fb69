#include "server/storage/storage.h"

#include "server/storage/report_connection.h"
#include "server/storage/row_reader.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QTimeZone>

#include <exception>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <optional>
#include <vector>

namespace server {

namespace {

StorageError::Kind kindOf(const QSqlError &error)
{
    const QString code = error.nativeErrorCode();
    if (code == QLatin1String("55P03"))
        return StorageError::Kind::Busy;
    if (code == QLatin1String("57014"))
        return StorageError::Kind::Timeout;
    // SQLite's primary result codes SQLITE_BUSY and SQLITE_LOCKED, also under extended codes
    bool number = false;
    const int sqliteCode = code.toInt(&number) & 0xff;
    if (number && (sqliteCode == 5 || sqliteCode == 6))
        return StorageError::Kind::Busy;
    return StorageError::Kind::Other;
}

// An orphaned backend (its client died mid-transaction) keeps its row locks until it
// notices; it looks at its socket every this often, even while a statement runs.
constexpr int ConnectionCheckInterval = 2000; // ms
// TCP keepalives, both ways, for a peer that vanished without closing its connection.
constexpr int KeepaliveIdle = 30, KeepaliveInterval = 10, KeepaliveCount = 3; // s, s, probes

} // namespace

bool configureSqliteForThreads()
{
    // Both must come before sqlite3_initialize, which the first open runs.
    const bool statisticsOff = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
    const bool multiThread = sqlite3_config(SQLITE_CONFIG_MULTITHREAD) == SQLITE_OK;
    return statisticsOff && multiThread;
}

StorageError::StorageError(const QString &what, const QSqlError &error)
    : std::runtime_error(QStringLiteral("%1: %2").arg(what, error.text()).toStdString()),
      m_kind(kindOf(error))
{
}

Storage::Storage(const DatabaseSettings &settings, const QString &connectionName, StatementInterrupts *interrupts)
    : m_dialect(Dialect::forDriver(settings.driver)),
      m_settings(settings),
      m_name(connectionName),
      m_interrupts(interrupts)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(m_dialect.qtDriver(), m_name);
    if (!db.isValid()) {
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
        throw StorageError("the Qt SQL driver " + m_dialect.qtDriver().toStdString() + " is not installed");
    }
    if (m_dialect.isSqlite()) {
        if (settings.path.isEmpty()) {
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(m_name);
            throw StorageError("no SQLite database file given");
        }
        db.setDatabaseName(settings.path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(settings.lockTimeout));
    } else {
        db.setHostName(settings.host);
        db.setPort(settings.port);
        db.setDatabaseName(settings.name);
        db.setUserName(settings.user);
        db.setPassword(settings.password);
        // named, so that an operator (and migrate) sees which connections are the servers'
        db.setConnectOptions(QStringLiteral("connect_timeout=10;application_name=planning-server;keepalives=1;"
                                            "keepalives_idle=%1;keepalives_interval=%2;keepalives_count=%3")
                                 .arg(KeepaliveIdle)
                                 .arg(KeepaliveInterval)
                                 .arg(KeepaliveCount));
    }
    if (!db.open()) {
        const QString text = db.lastError().text();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
        throw StorageError(QStringLiteral("cannot open %1: %2").arg(settings.describe(), text).toStdString());
    }
    // a file SQLite opens but cannot use (e.g. on a read-only file system, where its -wal
    // cannot be made) fails here, on the first statement: name the database
    try {
        if (m_dialect.isSqlite()) {
            exec(QStringLiteral("PRAGMA journal_mode=WAL"));
            // FULL: the WAL is synced at each commit, so that a commit answered survives a power cut
            exec(settings.synchronous == DatabaseSettings::Sync::Full ? QStringLiteral("PRAGMA synchronous=FULL")
                                                                      : QStringLiteral("PRAGMA synchronous=NORMAL"));
            exec(QStringLiteral("PRAGMA foreign_keys=ON"));
            exec(QStringLiteral("PRAGMA busy_timeout=%1").arg(settings.lockTimeout));
        } else {
            // Qt sends a date-time as UTC and reads a stored one as local time, so the session
            // converts in this process's zone: stored values are local wall-clock time, as on SQLite.
            exec(QStringLiteral(
                     "SELECT set_config('TimeZone', ?, false), set_config('lock_timeout', ?, false),"
                     " set_config('statement_timeout', ?, false), set_config('tcp_keepalives_idle', ?, false),"
                     " set_config('tcp_keepalives_interval', ?, false), set_config('tcp_keepalives_count', ?, false)"),
                 {QString::fromUtf8(QTimeZone::systemTimeZoneId()), QString::number(settings.lockTimeout),
                  QString::number(settings.statementTimeout), QString::number(KeepaliveIdle),
                  QString::number(KeepaliveInterval), QString::number(KeepaliveCount)});
            if (settings.synchronous == DatabaseSettings::Sync::Full)
                exec(QStringLiteral("SELECT set_config('synchronous_commit', 'on', false)"));
            QSqlQuery version = exec(QStringLiteral("SELECT current_setting('server_version_num')"));
            if (version.next() && version.value(0).toInt() >= 140000)
                exec(QStringLiteral("SELECT set_config('client_connection_check_interval', ?, false)"),
                     {QString::number(ConnectionCheckInterval)});
        }
    } catch (const StorageError &e) {
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
        throw StorageError(
            QStringLiteral("cannot open %1: %2").arg(settings.describe(), QString::fromUtf8(e.what())).toStdString());
    }
    if (m_interrupts)
        registerInterrupt();
}

void Storage::CancelFree::operator()(pg_cancel *c) const { PQfreeCancel(c); }

void Storage::registerInterrupt()
{
    const QVariant v = database().driver() ? database().driver()->handle() : QVariant();
    if (v.isValid() && qstrcmp(v.typeName(), "sqlite3*") == 0) {
        sqlite3 *handle = *static_cast<sqlite3 *const *>(v.constData());
        // safe from any thread while the connection is open
        m_interruptRegistration = m_interrupts->add([handle] { sqlite3_interrupt(handle); });
    } else if (v.isValid() && (qstrcmp(v.typeName(), "pg_conn*") == 0 || qstrcmp(v.typeName(), "PGconn*") == 0)) {
        m_cancel.reset(PQgetCancel(*static_cast<PGconn *const *>(v.constData())));
        if (pg_cancel *cancel = m_cancel.get()) {
            // a request on a connection of its own: thread-safe, and a no-op when nothing runs
            m_interruptRegistration = m_interrupts->add([cancel] {
                char error[256];
                PQcancel(cancel, error, sizeof error); // a failed request leaves the hard stop
            });
        }
    }
}

void Storage::refuseWhenStopping(const QString &sql) const
{
    if (stopping() && sql != QLatin1String("ROLLBACK"))
        throw StorageError("the server is stopping: no new statement");
}

Storage::~Storage()
{
    m_reports.reset();
    m_interruptRegistration.reset();
    m_cancel.reset();
    m_cache.clear();
    m_sqliteCache.clear(); // before the driver closes the connection under them
    {
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
}

ReportConnection &Storage::reportConnection()
{
    if (m_reports && !m_reports->healthy())
        m_reports.reset();
    if (!m_reports)
        m_reports = ReportConnection::open(m_settings, *this, m_name + QStringLiteral("-reports"));
    return *m_reports;
}

QSqlDatabase Storage::database() const { return QSqlDatabase::database(m_name, false); }

QSqlQuery Storage::exec(const QString &sql, const QVariantList &params)
{
    refuseWhenStopping(sql);
    QSqlQuery query(database());
    if (params.isEmpty()) {
        // PostgreSQL cannot prepare DDL; a statement without values needs no preparing
        if (!query.exec(sql))
            fail(QStringLiteral("exec"), query.lastError());
        return query;
    }
    if (!query.prepare(sql))
        fail(QStringLiteral("prepare"), query.lastError());
    for (qsizetype i = 0; i < params.size(); ++i)
        query.bindValue(int(i), params[i]);
    if (!query.exec())
        fail(QStringLiteral("exec"), query.lastError());
    return query;
}

QSqlQuery &Storage::execCached(const QString &sql, const QVariantList &params, bool forwardOnly)
{
    refuseWhenStopping(sql);
    auto it = m_cache.find(sql);
    if (it == m_cache.end()) {
        // Lists of codes make a text per list length; the idle statements go, the ones whose
        // results a caller still reads stay.
        if (m_cache.size() >= MaxCachedStatements)
            std::erase_if(m_cache, [](const auto &entry) { return !entry.second->isActive(); });
        auto query = std::make_unique<QSqlQuery>(database());
        query->setForwardOnly(forwardOnly);
        if (!query->prepare(sql))
            fail(QStringLiteral("prepare"), query->lastError());
        it = m_cache.emplace(sql, std::move(query)).first;
    }
    QSqlQuery &query = *it->second;
    query.finish();
    for (qsizetype i = 0; i < params.size(); ++i)
        query.bindValue(int(i), params[i]);
    if (!query.exec())
        fail(QStringLiteral("exec"), query.lastError());
    return query;
}

void Storage::Finalizer::operator()(sqlite3_stmt *s) const { sqlite3_finalize(s); }

sqlite3 *Storage::sqliteHandle() const
{
    // looked up once: finding the connection by its name takes Qt's process-wide lock
    if (!m_sqliteHandle && m_dialect.isSqlite()) {
        const QSqlDatabase db = database();
        const QVariant v = db.driver() ? db.driver()->handle() : QVariant();
        if (v.isValid() && qstrcmp(v.typeName(), "sqlite3*") == 0)
            m_sqliteHandle = *static_cast<sqlite3 *const *>(v.constData());
    }
    return m_sqliteHandle;
}

// SQLite calls it every BudgetCheckSteps virtual machine steps of a running statement.
int Storage::budgetCheck(void *storage)
{
    auto *self = static_cast<Storage *>(storage);
    if (std::chrono::steady_clock::now() < self->m_budgetEnd)
        return 0;
    self->m_overBudget = true;
    return 1;
}

bool Storage::startBudget(std::chrono::microseconds budget)
{
    sqlite3 *handle = m_dialect.isSqlite() ? sqliteHandle() : nullptr;
    if (!handle)
        return false;
    m_overBudget = false;
    m_budgeted = true;
    m_budgetEnd = std::chrono::steady_clock::now() + budget;
    sqlite3_progress_handler(handle, BudgetCheckSteps, &Storage::budgetCheck, this);
    return true;
}

void Storage::endBudget()
{
    if (sqlite3 *handle = m_dialect.isSqlite() ? sqliteHandle() : nullptr)
        sqlite3_progress_handler(handle, 0, nullptr, nullptr);
    m_overBudget = false;
    m_budgeted = false;
}

sqlite3_stmt *Storage::sqliteStatement(const QString &sql)
{
    refuseWhenStopping(sql);
    if (auto it = m_sqliteCache.find(sql); it != m_sqliteCache.end())
        return it->second.get();
    if (!m_dialect.isSqlite() || !database().driver())
        throw StorageError("the connection is not an SQLite connection");
    sqlite3 *handle = sqliteHandle();
    if (!handle)
        throw StorageError("the SQLite connection is not open");
    if (m_sqliteCache.size() >= MaxCachedStatements)
        std::erase_if(m_sqliteCache, [](const auto &entry) { return !sqlite3_stmt_busy(entry.second.get()); });
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt *raw = nullptr;
    if (sqlite3_prepare_v3(handle, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT, &raw, nullptr)
        != SQLITE_OK)
        throwSqliteError(handle, "prepare failed");
    m_sqliteCache.emplace(sql, std::unique_ptr<sqlite3_stmt, Finalizer>(raw));
    return raw;
}

namespace {

int runSqlite(Storage &storage, const QString &sql)
{
    const SqliteStatementLease statement(storage, sql);
    return sqlite3_step(statement.get());
}

} // namespace

ReadSnapshot::ReadSnapshot(Storage &storage) : m_exceptions(std::uncaught_exceptions())
{
    if (!storage.dialect().isSqlite())
        return;
    if (runSqlite(storage, QStringLiteral("BEGIN")) != SQLITE_DONE)
        return; // each statement then reads on its own, as without
    m_storage = &storage;
}

ReadSnapshot::~ReadSnapshot()
{
    if (!m_storage)
        return;
    sqlite3 *handle = m_storage->sqliteHandle();
    // ending it must not stop for a budget that ran out
    if (handle && m_storage->m_budgeted)
        sqlite3_progress_handler(handle, 0, nullptr, nullptr);
    bool ended = false;
    try {
        if (std::uncaught_exceptions() <= m_exceptions)
            ended = runSqlite(*m_storage, QStringLiteral("COMMIT")) == SQLITE_DONE;
        if (!ended)
            runSqlite(*m_storage, QStringLiteral("ROLLBACK")); // fails where a failed write ended it already
    } catch (const StorageError &) {
    }
    if (handle && m_storage->m_budgeted)
        sqlite3_progress_handler(handle, Storage::BudgetCheckSteps, &Storage::budgetCheck, m_storage);
    // a read left open would show this connection an old snapshot from now on
    if (!handle || !sqlite3_get_autocommit(handle))
        m_storage->m_healthy = false;
}

void throwSqliteError(sqlite3 *db, const char *what)
{
    const int code = sqlite3_errcode(db);
    throw StorageError(std::string(what) + ": " + sqlite3_errmsg(db),
                       code == SQLITE_BUSY || code == SQLITE_LOCKED ? StorageError::Kind::Busy
                                                                    : StorageError::Kind::Other);
}

void Storage::releaseStatement(sqlite3_stmt *statement)
{
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
}

pg_result *Storage::postgresRows(const QString &sql, const QVariantList &params)
{
    refuseWhenStopping(sql);
    const QVariant v = database().driver() ? database().driver()->handle() : QVariant();
    if (!v.isValid() || (qstrcmp(v.typeName(), "pg_conn*") != 0 && qstrcmp(v.typeName(), "PGconn*") != 0))
        throw StorageError("the connection is not a PostgreSQL connection");
    PGconn *conn = *static_cast<PGconn *const *>(v.constData());
    if (!conn)
        throw StorageError("the PostgreSQL connection is not open");
    const QByteArray text = numberedParams(sql);
    const PostgresParams values(params);
    PGresult *r = PQexecParams(conn, text.constData(), int(values.values.size()), nullptr, values.values.data(),
                               nullptr, nullptr, 1);
    if (PQresultStatus(r) == PGRES_TUPLES_OK)
        return r;
    const QByteArray state = r ? QByteArray(PQresultErrorField(r, PG_DIAG_SQLSTATE)) : QByteArray();
    const std::string message = r ? PQresultErrorMessage(r) : PQerrorMessage(conn);
    PQclear(r);
    if (PQstatus(conn) != CONNECTION_OK)
        m_healthy = false;
    throw StorageError("database exec failed: " + QString::fromStdString(message).trimmed().toStdString(),
                       state == "55P03"       ? StorageError::Kind::Busy
                           : state == "57014" ? StorageError::Kind::Timeout
                                              : StorageError::Kind::Other);
}

void Storage::fail(const QString &what, const QSqlError &error)
{
    if (error.type() == QSqlError::ConnectionError || !database().isOpen())
        m_healthy = false;
    throw StorageError(QStringLiteral("database %1 failed").arg(what), error);
}

} // namespace server
