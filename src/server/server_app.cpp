/*
 * Runs the planning server's command line: run reads the options into Settings and hands over to
 * serve, init, migrate, backup, restore or addOperator. Failures travel as exceptions to run,
 * which turns them into a message on stderr and an exit code: 2 for wrong usage or settings, 1 for
 * the rest. The helpers above run hold the checks the commands share, chiefly on the schema
 * version and on who else uses the database. serve makes those checks, builds the pools and
 * listeners, and then lives in the Qt event loop until a signal or a changed schema stops it.
 */
#include "server/server_app.h"

#include "server/call/call_log.h"
#include "server/call/device_tokens.h"
#include "server/crypto.h"
#include "server/demo/demo_company.h"
#include "server/call/dispatcher.h"
#include "server/net/listener.h"
#include "server/storage/migrator.h"
#include "server/storage/postgres_admin.h"
#include "server/storage/sqlite_files.h"
#include "server/jobs/deadline_reminders.h"
#include "server/metrics/metrics.h"
#include "server/metrics/metrics_endpoint.h"
#include "server/rdm/db_geral/db_geral.h"
#include "server/rdm/remote_modules.h"
#include "server/operator_accounts.h"
#include "server/call/session_service.h"
#include "server/service_notify.h"
#include "server/settings.h"
#include "server/signal_pipe.h"
#include "server/storage/statement_interrupts.h"
#include "server/storage/storage.h"
#include "server/storage/transaction.h"
#include "server/web/months_query.h"
#include "server/web/web_board.h"
#include "server/call/worker_pool.h"
#include "version/build_version.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTextStream>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace server {

namespace {

// A command line that cannot be carried out as given. It is a type of its own only so that run can
// answer it with exit code 2, where any other runtime_error gives 1.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Flushed after each line: stdout to a pipe or a file is buffered in blocks, and a program waiting
// for the "listening on" line would otherwise not see it.
void out(const QString &line)
{
    const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

// Also handed to openStorage as its note by the commands that have no log; serve passes a function
// that writes to the log instead.
void err(const QString &line)
{
    const QByteArray bytes = (QStringLiteral("planning-server: ") + line + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

using Note = std::function<void(const QString &)>;

// How often a running server looks whether the schema moved under it, in ms.
constexpr int SchemaWatchInterval = 2000;

// The connection of the main thread, for the commands and the start-up checks; what it
// changed on the way (a database file made private) goes to note.
std::unique_ptr<Storage> openStorage(const Settings &s, bool mustExist, const Note &note)
{
    if (s.database.isSqlite()) {
        if (s.database.path.isEmpty())
            throw UsageError("no database: give --database FILE or set PLANNING_DATABASE_PATH");
        // init passes mustExist as false, since it may have to create the file. For the other
        // commands a mistyped path must end here, not as a new empty database. On PostgreSQL
        // nothing is asked at this point.
        if (mustExist && !QFileInfo(s.database.path).isFile())
            throw std::runtime_error(
                QStringLiteral("the database %1 does not exist: create it with planning-server init")
                    .arg(s.database.path)
                    .toStdString());
        for (const QString &line : sqlite_files::secureDatabaseFiles(s.database.path))
            note(line);
    } else if (s.database.name.isEmpty()) {
        throw UsageError("no PostgreSQL database name: give --pg-name or set PLANNING_DATABASE_NAME");
    }
    // The schema watch in serve opens its connection again under this same name, after it has let
    // go of the broken one.
    return std::make_unique<Storage>(s.database, QStringLiteral("planning-main"));
}

// Returns the error instead of throwing it, so that the callers' own throw shows that the path
// ends there.
std::runtime_error newerSchema(const Settings &s, int current)
{
    return std::runtime_error(
        QStringLiteral("the database %1 has schema version %2, newer than this planning-server %3 knows (%4):"
                       " use the planning-server that made it, or a later one")
            .arg(s.database.describe())
            .arg(current)
            .arg(QString::fromLatin1(planning::buildVersion()))
            .arg(Migrator::latestVersion())
            .toStdString());
}

void requireCurrentSchema(Storage &storage, const Settings &s)
{
    // For the commands that use the schema but do not change it. With 11 as the latest version, a
    // database at 9 is sent to migrate, one at 12 is refused as newer, and only 11 passes.
    const int current = Migrator(storage).currentVersion();
    if (current < Migrator::latestVersion())
        throw std::runtime_error(
            QStringLiteral("the database %1 is at schema version %2 of %3: run planning-server migrate")
                .arg(s.database.describe())
                .arg(current)
                .arg(Migrator::latestVersion())
                .toStdString());
    if (current > Migrator::latestVersion())
        throw newerSchema(s, current);
}

// SQLite: whether another process has the file open, asked before this one opens it.
bool sqliteOpenElsewhere(const Settings &s)
{
    // False for PostgreSQL, where refuseWhileInUse asks the database itself, and for a file that
    // does not exist yet.
    return s.database.isSqlite() && QFileInfo(s.database.path).isFile() && sqlite_files::openElsewhere(s.database.path);
}

// A schema changed under a running server would have it write what the new schema no longer
// means (an older server knows nothing of the new tables' rules): the change waits until
// nobody else uses the database.
void refuseWhileInUse(Storage &storage, const Settings &s, bool sqliteInUse, const QString &what)
{
    // For SQLite the answer was taken before this process opened the file and is passed in; here
    // it could no longer be told from this process's own use.
    if (s.database.isSqlite()) {
        if (sqliteInUse)
            throw std::runtime_error(QStringLiteral("the database %1 is open in another process (a planning-server"
                                                    " serving it?): stop it, then %2")
                                         .arg(s.database.describe(), what)
                                         .toStdString());
        return;
    }
    // Asked over the connection already open, so the list is that of the moment just before the
    // change.
    const QStringList others = postgres_admin::otherConnections(storage);
    if (!others.isEmpty())
        throw std::runtime_error(QStringLiteral("the database %1 has %2 other connection(s): %3; stop the"
                                                " planning-servers on it, then %4")
                                     .arg(s.database.describe())
                                     .arg(others.size())
                                     .arg(others.join(QStringLiteral(", ")), what)
                                     .toStdString());
}

// The copy taken before a migration: beside the SQLite file (or in database/backup_dir),
// named after the database and both schema versions, e.g. demo.sqlite.schema7-to-11.20270103-181700.backup.
QString backupBeforeMigrating(const Settings &s, int from, int to)
{
    const bool sqlite = s.database.isSqlite();
    // A PostgreSQL database has no folder of its own, so without a backup_dir its dump goes to the
    // current one.
    const QString dir = !s.database.backupDir.isEmpty() ? s.database.backupDir
        : sqlite                                        ? QFileInfo(s.database.path).absolutePath()
                                                        : QDir::currentPath();
    // A PostgreSQL database named planning gives planning.schema7-to-11, then the time stamp and
    // .dump.
    const QString file = QDir(dir).filePath(
        QStringLiteral("%1.schema%2-to-%3.%4.%5")
            .arg(sqlite ? QFileInfo(s.database.path).fileName() : s.database.name)
            .arg(from)
            .arg(to)
            .arg(sqlite_files::timeStamp(), sqlite ? QStringLiteral("backup") : QStringLiteral("dump")));
    if (sqlite)
        sqlite_files::copyDatabase(s.database.path, file);
    else
        postgres_admin::dump(s.database, file);
    return file;
}

// The migrations a database at schema current still needs, once nobody else uses it and,
// unless backup is false, after a copy of it is taken.
QList<int> upgrade(Storage &storage, const Settings &s, bool sqliteInUse, bool backup, int current)
{
    // The order is the point: first the refusal, then the copy, then the change. An error in
    // either of the first two leaves the schema as it was. A database at version 0 has nothing
    // worth copying, so neither message is printed for it.
    refuseWhileInUse(storage, s, sqliteInUse, QStringLiteral("migrate"));
    if (current > 0 && backup)
        out(QStringLiteral("copy of the database at schema version %1 written to %2")
                .arg(current)
                .arg(backupBeforeMigrating(s, current, Migrator::latestVersion())));
    else if (current > 0)
        out(QStringLiteral("no copy of the database taken (--no-backup)"));
    return Migrator(storage).migrate();
}

// The start log's line on how commits are made durable; true when they are not fully.
std::pair<QString, bool> durabilityNote(Storage &storage, const Settings &s)
{
    // The flag decides only the level of the log line in serve: true makes it a warning. It does
    // not keep the server from starting.
    const bool full = s.database.synchronous == DatabaseSettings::Sync::Full;
    if (s.database.isSqlite())
        return {full ? QStringLiteral("commits reach the disk before they are answered (SQLite synchronous=FULL)")
                     : QStringLiteral("database/synchronous is normal: the last commits before a power cut or a system"
                                      " crash can be lost, though answered as stored"),
                !full};
    // This is the database's own default, not what this server's connections use.
    // synchronous_commit has more values than on and off; whatever is not "off" is reported as
    // reaching the disk.
    const QString configured = postgres_admin::defaultSynchronousCommit(storage);
    if (configured != QLatin1String("off"))
        return {QStringLiteral("commits reach the disk before they are answered (PostgreSQL synchronous_commit %1)")
                    .arg(full ? QStringLiteral("on") : configured),
                false};
    return {full ? QStringLiteral("synchronous_commit is off on %1; this server's connections set it on"
                                  " (database/synchronous is full)")
                       .arg(s.database.describe())
                 : QStringLiteral("synchronous_commit is off on %1 and database/synchronous is normal: the last"
                                  " commits before a crash of PostgreSQL can be lost, though answered as stored")
                       .arg(s.database.describe()),
            true};
}

// A database the server can read but not write would start and then fail every login:
// a write rolled back proves it can.
void requireWritable(Storage &storage, const Settings &s)
{
    try {
        // tx is never committed, so leaving the block undoes both statements. A commit here would
        // leave a probe row among the login failures.
        Transaction tx(storage);
        storage.exec(QStringLiteral("DELETE FROM server_login_failure WHERE kind = 'probe'"));
        storage.exec(
            QStringLiteral("INSERT INTO server_login_failure (kind, subject, failures, last_failure_at, blocked_until)"
                           " VALUES ('probe', 'probe', 0, 0, 0)"));
    } catch (const StorageError &e) {
        throw std::runtime_error(QStringLiteral("the database %1 cannot be written: %2")
                                     .arg(s.database.describe(), QString::fromUtf8(e.what()))
                                     .toStdString());
    }
}

// Report and catalogue queries run on a connection of their own (on PostgreSQL as the report
// role, which may need reports/database_password): a server that cannot open it would start
// and then fail every look-up.
void requireReportConnection(Storage &storage, const Settings &s)
{
    try {
        // Called only for the error it may throw; the connection itself is not used here.
        storage.reportConnection();
    } catch (const StorageError &e) {
        throw std::runtime_error(QStringLiteral("the database %1 cannot run report queries: %2")
                                     .arg(s.database.describe(), QString::fromUtf8(e.what()))
                                     .toStdString());
    }
}

// The port as decimal text and a newline, written beside the file and renamed over it, so
// that a reader sees either no file or the whole number.
void writePortFile(const QString &path, quint16 port)
{
    // The temporary file lies in the same folder, because a rename replaces its target in one step
    // only within one file system.
    const QString temporary = path + QStringLiteral(".tmp");
    QFile file(temporary);
    const QByteArray text = QByteArray::number(port) + '\n';
    // Port 8443 makes five bytes with the newline, and a shorter write counts as a failure. QFile
    // buffers what it is given, so a full disk may show only at the flush.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size() || !file.flush()) {
        // Taken before remove, which would reset the file's error.
        const QString why = file.errorString();
        file.remove();
        throw std::runtime_error(QStringLiteral("cannot write the port file %1: %2").arg(temporary, why).toStdString());
    }
    file.close();
    if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0) {
        // errno is read first, since removing the temporary file may change it.
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(temporary);
        throw std::runtime_error(QStringLiteral("cannot rename %1 to %2: %3").arg(temporary, path, why).toStdString());
    }
}

} // namespace

// Parses the options, loads the settings and runs one command, whose return value is the exit
// code. Help and version are answered before the settings are read, so they work even when the
// configuration is broken.
int ServerApp::run(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Application server of the menu planning system."));
    parser.addHelpOption();
    // This text serves only the help; the command words themselves are checked by hand further
    // down.
    parser.addPositionalArgument(
        QStringLiteral("command"),
        QStringLiteral("serve (default) | init [--demo | --scale N] | migrate [--dry-run] [--no-backup] |"
                       " backup --to FILE | restore --from FILE [--replace] | operator add CODE"));
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QList<QCommandLineOption> options = {
        {QStringLiteral("config"), QStringLiteral("INI file with the settings."), QStringLiteral("FILE")},
        {QStringLiteral("database"), QStringLiteral("SQLite database file."), QStringLiteral("FILE")},
        {QStringLiteral("driver"), QStringLiteral("sqlite (default) or postgres."), QStringLiteral("DRIVER")},
        {QStringLiteral("pg-host"), QStringLiteral("PostgreSQL host."), QStringLiteral("HOST")},
        {QStringLiteral("pg-port"), QStringLiteral("PostgreSQL port."), QStringLiteral("PORT")},
        {QStringLiteral("pg-name"), QStringLiteral("PostgreSQL database."), QStringLiteral("NAME")},
        {QStringLiteral("pg-user"), QStringLiteral("PostgreSQL user."), QStringLiteral("USER")},
        {QStringLiteral("listen"), QStringLiteral("Address and port (0: any free port)."), QStringLiteral("ADDR:PORT")},
        {QStringLiteral("tls-cert"), QStringLiteral("PEM certificate (chain) for TLS."), QStringLiteral("FILE")},
        {QStringLiteral("tls-key"), QStringLiteral("PEM private key for TLS."), QStringLiteral("FILE")},
        {QStringLiteral("port-file"), QStringLiteral("serve: once listening, write the port number to FILE."),
         QStringLiteral("FILE")},
        {QStringLiteral("web-port-file"),
         QStringLiteral("serve: once the web board listens, write its port number to FILE."), QStringLiteral("FILE")},
        {QStringLiteral("metrics-port-file"),
         QStringLiteral("serve: once the metrics endpoint listens, write its port number to FILE."),
         QStringLiteral("FILE")},
        {QStringLiteral("demo"), QStringLiteral("init: add the demo company.")},
        {QStringLiteral("scale"), QStringLiteral("init: add a company of N branches of ten services, for benchmarks."),
         QStringLiteral("N")},
        {QStringLiteral("name"), QStringLiteral("operator add: the operator's name."), QStringLiteral("NAME")},
        {QStringLiteral("email"), QStringLiteral("operator add: the operator's e-mail."), QStringLiteral("EMAIL")},
        {QStringLiteral("branch"), QStringLiteral("operator add: a branch the operator works for (repeatable)."),
         QStringLiteral("CDFILIAL")},
        {QStringLiteral("password-stdin"), QStringLiteral("operator add: read the password from stdin.")},
        {QStringLiteral("dry-run"), QStringLiteral("migrate: list the migrations it would apply, change nothing.")},
        {QStringLiteral("no-backup"), QStringLiteral("migrate: take no copy of the database before migrating.")},
        {QStringLiteral("backup-dir"), QStringLiteral("migrate: the folder for the copy taken before migrating."),
         QStringLiteral("DIR")},
        {QStringLiteral("to"), QStringLiteral("backup: the file to write the copy to (a new one)."),
         QStringLiteral("FILE")},
        {QStringLiteral("from"), QStringLiteral("restore: the backup to restore into --database."),
         QStringLiteral("FILE")},
        {QStringLiteral("replace"), QStringLiteral("restore: replace an existing database (a copy of it is kept).")},
    };
    parser.addOptions(options);
    // parse, unlike process, does not end the program by itself. That keeps the message and exit
    // code 2 here, and is why help and version have to be handled explicitly below.
    if (!parser.parse(arguments)) {
        err(parser.errorText());
        return 2;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        out(parser.helpText());
        return 0;
    }
    if (parser.isSet(versionOption)) {
        out(QStringLiteral("planning-server %1").arg(QCoreApplication::applicationVersion()));
        return 0;
    }

    try {
        // Holds only the options actually given, so that an absent one leaves the setting to the
        // file or the environment.
        QMap<QString, QString> overrides;
        // The option on the left sets the settings key on the right: --pg-port 5433 becomes
        // database/port = 5433. Options that belong to a single command, such as --scale or --to,
        // are not settings and are read where that command is called.
        const QList<std::pair<const char *, const char *>> mapped = {
            {"database", "database/path"},         {"driver", "database/driver"}, {"pg-host", "database/host"},
            {"pg-port", "database/port"},          {"pg-name", "database/name"},  {"pg-user", "database/user"},
            {"listen", "server/listen"},           {"tls-cert", "tls/cert"},      {"tls-key", "tls/key"},
            {"backup-dir", "database/backup_dir"},
        };
        for (const auto &[option, key] : mapped) {
            if (parser.isSet(QString::fromLatin1(option)))
                overrides.insert(QString::fromLatin1(key), parser.value(QString::fromLatin1(option)));
        }
        const Settings settings =
            Settings::load(parser.value(QStringLiteral("config")), QProcessEnvironment::systemEnvironment(), overrides);
        // Done before any command runs, as digests, device tokens and operator passwords come
        // later.
        crypto::initialise();

        const QStringList words = parser.positionalArguments();
        // Without any word the command is serve.
        const QString command = words.value(0, QStringLiteral("serve"));
        // n counts the command word too. "migrate now" has two words where one is expected, and
        // the message names "now". qMin keeps the start of mid inside the list when there are
        // fewer words than n.
        const auto expectWords = [&](qsizetype n) {
            if (words.size() != n)
                throw UsageError(QStringLiteral("%1: unexpected arguments %2")
                                     .arg(command, words.mid(qMin(n, words.size())).join(QLatin1Char(' ')))
                                     .toStdString());
        };
        if (command == QLatin1String("serve")) {
            // Both "planning-server" and "planning-server serve" are valid, with zero and one
            // word.
            expectWords(words.isEmpty() ? 0 : 1);
            return serve(settings, parser.value(QStringLiteral("port-file")),
                         parser.value(QStringLiteral("web-port-file")),
                         parser.value(QStringLiteral("metrics-port-file")));
        }
        if (command == QLatin1String("init")) {
            expectWords(1);
            // 0 stands for "no --scale given" all the way into init, which is why 0 is refused as
            // a number below.
            int scale = 0;
            if (parser.isSet(QStringLiteral("scale"))) {
                bool number = false;
                scale = parser.value(QStringLiteral("scale")).toInt(&number);
                // toInt gives 0 and clears number for a text that is no number, so "abc", "0" and
                // "-5" all end in the same message.
                if (!number || scale < 1 || scale > DemoCompany::maxScaleBranches)
                    throw UsageError(QStringLiteral("--scale: a number of branches from 1 to %1")
                                         .arg(DemoCompany::maxScaleBranches)
                                         .toStdString());
                if (parser.isSet(QStringLiteral("demo")))
                    throw UsageError("init: give --demo or --scale, not both");
            }
            return init(settings, parser.isSet(QStringLiteral("demo")), scale);
        }
        if (command == QLatin1String("migrate")) {
            expectWords(1);
            return migrate(settings, parser.isSet(QStringLiteral("dry-run")),
                           !parser.isSet(QStringLiteral("no-backup")));
        }
        if (command == QLatin1String("backup")) {
            expectWords(1);
            return backup(settings, parser.value(QStringLiteral("to")));
        }
        if (command == QLatin1String("restore")) {
            expectWords(1);
            return restore(settings, parser.value(QStringLiteral("from")), parser.isSet(QStringLiteral("replace")));
        }
        if (command == QLatin1String("operator")) {
            // value(1) gives a default when there is no second word, so "operator" alone reaches
            // the usage text instead of reading past the list.
            if (words.value(1) != QLatin1String("add") || words.size() != 3)
                throw UsageError(
                    "usage: planning-server operator add CODE --name NAME [--email E] [--branch CDFILIAL ...] --password-stdin");
            // Required although there is no other way to give the password: without it the command
            // would sit waiting on stdin with no explanation.
            if (!parser.isSet(QStringLiteral("password-stdin")))
                throw UsageError("operator add reads the password from stdin: give --password-stdin");
            return addOperator(settings, words[2], parser.value(QStringLiteral("name")),
                               parser.value(QStringLiteral("email")), parser.values(QStringLiteral("branch")));
        }
        throw UsageError(QStringLiteral("unknown command \"%1\" (serve, init, migrate, backup, restore, operator add)")
                             .arg(command)
                             .toStdString());
    } catch (const UsageError &e) {
        // UsageError is itself a std::exception, so its handler has to stand before the general
        // one to keep exit code 2.
        err(QString::fromUtf8(e.what()));
        return 2;
    } catch (const ConfigError &e) {
        err(QString::fromUtf8(e.what()));
        return 2;
    } catch (const std::exception &e) {
        // What arrives here is a failure of the work, not of the command line: a refused
        // migration, a database that cannot be opened, a file that cannot be written.
        err(QString::fromUtf8(e.what()));
        return 1;
    }
}

// Works in three stages: checks on the main connection that end the start with an exception, then
// building and listening, then the event loop with its timers. The locals refer to one another, so
// their order of declaration matters: C++ destroys them in reverse, and what is used must be
// declared before its user.
int ServerApp::serve(const Settings &settings, const QString &portFile, const QString &webPortFile,
                     const QString &metricsPortFile)
{
    // Set up before anything else, because opening the storage may already have something to
    // report.
    CallLog log;
    log.setFormat(settings.logJson ? CallLog::Format::Json : CallLog::Format::Text);
    if (!settings.logFile.isEmpty())
        log.openFile(settings.logFile);
    else
        log.setJournal(CallLog::stderrIsJournal());
    // kept open: the schema watch below asks it
    std::unique_ptr<Storage> storage =
        openStorage(settings, true, [&log](const QString &line) { log.event(line, CallLog::Level::Warning); });
    // These three checks come before any port is opened, so a server that could not do its work
    // never accepts a connection.
    requireCurrentSchema(*storage, settings);
    requireWritable(*storage, settings);
    requireReportConnection(*storage, settings);
    // The version the schema watch compares with for the rest of the run.
    const int schema = Migrator(*storage).currentVersion();
    const auto [durability, risky] = durabilityNote(*storage, settings);
    log.event(durability, risky ? CallLog::Level::Warning : CallLog::Level::Info);
    // The lifetime is in seconds: 30 days give 2592000. The cast comes first so that the product
    // is made in 64 bits; 30000 days would be 2592000000, more than an int holds.
    const DeviceTokens devices(DeviceTokens::loadKey(*storage), qint64(settings.deviceTokenDays) * 24 * 3600);

    log.setRefusedLoginInterval(settings.refusedLoginLogInterval);
    // Shared by the dispatcher, the listener and the three pools, and therefore declared before
    // them. On shutdown one call to interruptAll reaches the statements of them all.
    StatementInterrupts interrupts;
    Dispatcher dispatcher(settings, log, &interrupts);
    SessionService sessions(devices);
    registerRemoteModules(
        dispatcher, sessions, settings,
        std::make_shared<const QSet<QString>>(loadInstalledReportQueries(settings.reportDirectory(), log)));

    // Calls and logins have threads and queues of their own, so long queries in the worker pool
    // cannot hold up a login. Each of the two login pools gets loginThreads: a setting of 2 means
    // four login threads together.
    WorkerPool pool(settings.database, settings.workerThreads(), log, 0, QStringLiteral("worker"), 0, &interrupts);
    WorkerPool loginPool(settings.database, settings.loginThreads, log, settings.loginQueue, QStringLiteral("login"),
                         settings.loginNiceness, &interrupts);
    // logins with a valid device token: a flood of other logins never fills their queue
    WorkerPool deviceLoginPool(settings.database, settings.loginThreads, log, settings.loginQueue,
                               QStringLiteral("device-login"), settings.loginNiceness, &interrupts);
    Listener listener(settings, dispatcher, {pool, loginPool, deviceLoginPool}, log, &interrupts);
    // counted only when scraped: without the endpoint, no call pays for the counters
    Metrics metrics;
    std::unique_ptr<MetricsEndpoint> metricsEndpoint;
    if (settings.metricsEnabled) {
        // names() knows the methods registered so far, so this has to come after
        // registerRemoteModules.
        for (const auto &[module, method] : dispatcher.names())
            metrics.addMethod(module, method);
        metrics.addGauge(QStringLiteral("planning_connections_open"),
                         QStringLiteral("Client connections open, TLS handshakes included."), {},
                         [&listener] { return double(listener.openConnections()); });
        const QString queueHelp = QStringLiteral("Calls waiting for a thread of the pool.");
        // Three series of one gauge, told apart by the pool label. p = p copies the pointer into
        // the function: the list is a temporary that is gone after the loop, while the function is
        // called for as long as the endpoint lives.
        for (auto &[name, p] : {std::pair<const char *, WorkerPool *>{"worker", &pool},
                                {"login", &loginPool},
                                {"device-login", &deviceLoginPool}})
            metrics.addGauge(QStringLiteral("planning_queue_length"), queueHelp,
                             QStringLiteral("pool=\"%1\"").arg(QLatin1String(name)),
                             [p = p] { return double(p->queued()); });
        // Undone at the end of serve, because metrics is declared after log and so is destroyed
        // before it.
        log.setMetrics(&metrics);
    }
    // Only made here; it does nothing until start is called, after the listeners are up.
    reminders::Scheduler reminderScheduler(settings, pool, log);
    SignalPipe signalPipe;
    listener.listen();
    std::unique_ptr<web::WebBoard> board;
    if (settings.webEnabled) {
        board = std::make_unique<web::WebBoard>(settings, log, devices);
        // The port can be asked only after listen: with port 0 the system picks one at that
        // moment.
        board->listen();
        if (!webPortFile.isEmpty())
            writePortFile(webPortFile, board->port());
    }
    if (settings.metricsEnabled) {
        metricsEndpoint = std::make_unique<MetricsEndpoint>(settings, metrics, log);
        metricsEndpoint->listen();
        if (!metricsPortFile.isEmpty())
            writePortFile(metricsPortFile, metricsEndpoint->port());
    }
    // The main port file is written last, so whoever waits for it finds the web and metrics port
    // files, where they were asked for and enabled, already in place.
    if (!portFile.isEmpty())
        writePortFile(portFile, listener.port());

    // On a signal: no new connection or call; the calls in flight have the grace period to
    // end, then their statements are interrupted (again every 100 ms, for one that began just
    // then) and they answer "servidor encerrando"; whatever still runs after that ends with
    // the process, its transaction rolled back by the database.
    QTimer interruptTimer, hardStop;
    // Single shot, but the interrupt timer is started again by its own handler; that is what makes
    // the rounds of 100 ms.
    interruptTimer.setSingleShot(true);
    hardStop.setSingleShot(true);
    ServiceNotifier notifier;
    const auto stop = [&] {
        // A second signal, or a schema change during the shutdown, must not start the grace period
        // over again.
        if (hardStop.isActive())
            return;
        if (notifier.enabled() && !notifier.notify("STOPPING=1"))
            log.event(notifier.error(), CallLog::Level::Warning);
        listener.shutdown();
        // Both clocks start now. With a grace of 5000 ms the first interrupt comes at 5000 ms, and
        // the forced end ShutdownHardStop after that.
        interruptTimer.start(settings.shutdownGrace);
        hardStop.start(settings.shutdownGrace + Settings::ShutdownHardStop);
    };
    QObject::connect(&signalPipe, &SignalPipe::received, &listener, [&](int signal) {
        // SIGHUP reopens a log file (logrotate's signal); a server logging to stderr has none
        // to reopen and takes it as the end of its terminal: it stops as on SIGTERM
        if (signal == SIGHUP && !settings.logFile.isEmpty()) {
            // A failed reopen is only reported: the log goes on in the file it had, and the server
            // keeps serving.
            QString why;
            if (log.reopen(&why))
                log.event(QStringLiteral("log reopened"));
            else
                log.event(QStringLiteral("log not reopened, it goes on where it went: %1").arg(why),
                          CallLog::Level::Warning);
            return;
        }
        stop();
    });
    // A migrate (of a later build) that ran in spite of this server: its calls would write
    // under rules the new schema no longer keeps, so it stops, and says why.
    bool schemaMoved = false;
    QTimer schemaWatch;
    QObject::connect(&schemaWatch, &QTimer::timeout, [&] {
        // Replaced only by a successful look, so that no error can be mistaken for a changed
        // schema.
        int now = schema;
        try {
            // Empty when an earlier look found the connection broken. A StorageError while opening
            // it again is caught below, and the next look tries once more.
            if (!storage)
                storage = std::make_unique<Storage>(settings.database, QStringLiteral("planning-main"));
            // a statement, unlike a look at the table list, fails on a broken connection
            QSqlQuery q = storage->exec(QStringLiteral("SELECT MAX(version) FROM schema_version"));
            if (!q.next())
                return;
            now = q.value(0).toInt();
        } catch (const StorageError &) {
            // the database is away for a moment: the calls say so, the next look tells
            if (storage && !storage->healthy())
                storage.reset();
            return;
        }
        // Any difference counts, a lower version as well: a database put back to an older state no
        // longer fits this server either.
        if (now == schema || schemaMoved)
            return;
        // Keeps the later looks, which go on every two seconds while the calls drain, from logging
        // the same thing again. It also makes the exit code 1.
        schemaMoved = true;
        log.event(QStringLiteral("the database schema moved from version %1 to %2 under this server: stopping;"
                                 " start the planning-server that goes with schema %2")
                      .arg(schema)
                      .arg(now),
                  CallLog::Level::Error);
        stop();
    });
    schemaWatch.start(SchemaWatchInterval);
    QObject::connect(&interruptTimer, &QTimer::timeout, [&] {
        // Logged only until the interrupts are marked as stopping, not in each round of 100 ms.
        if (!interrupts.stopping())
            log.event(QStringLiteral("stopping: interrupting the calls still running after %1 ms")
                          .arg(settings.shutdownGrace),
                      CallLog::Level::Warning);
        interrupts.interruptAll();
        // A call may begin a new statement right after the last one was interrupted, so the rounds
        // go on until the listener has drained or hardStop ends the process.
        interruptTimer.start(100);
    });
    QObject::connect(&hardStop, &QTimer::timeout, [&] {
        log.event(QStringLiteral("stopping: calls still running %1 ms after the interrupt; ending the process")
                      .arg(Settings::ShutdownHardStop),
                  CallLog::Level::Error);
        // _Exit runs no destructors, which could wait for the very threads that do not end, and it
        // does not flush stdio either; hence the flush before it.
        std::fflush(nullptr);
        std::_Exit(1);
    });
    // Queued, so that quit runs from the event loop after the code that emitted drained has
    // returned, and not in the middle of it.
    QObject::connect(&listener, &Listener::drained, QCoreApplication::instance(), &QCoreApplication::quit,
                     Qt::QueuedConnection);
    log.event(QStringLiteral("serving %1 (schema version %2) on %3%4 with %5 worker threads, planning-server %6")
                  .arg(settings.database.describe())
                  .arg(schema)
                  .arg(listener.address(), settings.tlsEnabled() ? QStringLiteral(" (TLS)") : QString())
                  .arg(settings.workerThreads())
                  .arg(QString::fromLatin1(planning::buildVersion())));
    out(QStringLiteral("planning-server listening on %1").arg(listener.address()));
    if (board) {
        log.event(QStringLiteral("web board on %1").arg(board->url()));
        out(QStringLiteral("planning-server web board on %1").arg(board->url()));
    }
    if (metricsEndpoint)
        log.event(QStringLiteral("metrics on %1").arg(metricsEndpoint->url()));
    // Started once the server is serving, as its rounds use the same worker pool as the calls.
    reminderScheduler.start();
    // ready once it listens (and its port files are written); the watchdog is fed from the
    // event loop, so a loop that stops turning gets the server restarted
    QTimer watchdog;
    if (notifier.enabled()) {
        // A failed notification is logged and no more: the server is already serving and goes on.
        if (!notifier.notify("READY=1\nSTATUS=serving on " + listener.address().toUtf8()))
            log.event(notifier.error(), CallLog::Level::Warning);
        if (notifier.watchdogInterval() > 0) {
            // Sent from a timer on the main thread, so it stops as soon as that thread is blocked.
            // The result is not looked at, the next one being due shortly.
            QObject::connect(&watchdog, &QTimer::timeout, [&notifier] { notifier.notify("WATCHDOG=1"); });
            watchdog.start(notifier.watchdogInterval());
        }
    }
    QTimer refusedLogins;
    // Looked at every second, so that refused logins held back by the log's interval come out even
    // when no further login arrives.
    QObject::connect(&refusedLogins, &QTimer::timeout, [&log] { log.flushRefusedLogins(); });
    refusedLogins.start(1000);

    // Blocks until quit; everything connected above runs inside this call. What follows is the
    // orderly end.
    const int rc = QCoreApplication::exec();
    // No timer may act during the clean-up. hardStop above all must not end the process while the
    // threads are closing their connections.
    schemaWatch.stop();
    interruptTimer.stop();
    hardStop.stop();
    interrupts.interruptAll(); // a reminder round still running gives up too
    // Those who hand out work stop before those who do it: first the scheduler, then the
    // listener's threads, and the pools after both.
    reminderScheduler.stop();
    // each thread closes its database connection itself
    listener.stopThreads();
    pool.stop();
    loginPool.stop();
    deviceLoginPool.stop();
    // Its gauges read the listener and the pools, so it goes while these still exist.
    metricsEndpoint.reset();
    log.setMetrics(nullptr);
    // A last time, so that refused logins still held back are not lost with the process.
    log.flushRefusedLogins(true);
    log.event(QStringLiteral("stopped"));
    // After a schema change the code is 1 although the loop ended normally, so that whatever
    // started the server sees a failure and not a wanted stop.
    return schemaMoved ? 1 : rc;
}

// Brings a database to the latest schema, new or old, and then fills it if asked to. It can be run
// again: without --demo or --scale, an up-to-date database is left as it is and only its version
// is printed.
int ServerApp::init(const Settings &settings, bool demo, int scale)
{
    const bool inUse = sqliteOpenElsewhere(settings); // before this process opens it
    const std::unique_ptr<Storage> storage = openStorage(settings, false, err);
    const int current = Migrator(*storage).currentVersion();
    if (current > Migrator::latestVersion())
        throw newerSchema(settings, current);
    // Three cases. Version 0 is a new database and is migrated at once, with no check for other
    // users and no copy. One with nothing pending is left alone. Any other goes through upgrade,
    // always with a copy, since init offers no way to leave it out.
    const QList<int> applied = current == 0      ? Migrator(*storage).migrate()
        : Migrator(*storage).pending().isEmpty() ? QList<int>()
                                                 : upgrade(*storage, settings, inUse, true, current);
    out(QStringLiteral("database %1 at schema version %2 (%3 migration(s) applied)")
            .arg(settings.database.describe())
            .arg(Migrator(*storage).currentVersion())
            .arg(applied.size()));
    // A plain init ends here; what follows is only for --demo and --scale.
    if (!demo && scale == 0)
        return 0;
    // one file per database, so that two demo databases never share (and overwrite) one
    const QString passwordFile =
        QFileInfo((settings.database.isSqlite() ? settings.database.path : settings.database.name)
                  + QStringLiteral(".passwords"))
            .absoluteFilePath();
    const QDate today = QDate::currentDate();
    try {
        // run has already refused the two options together, so a scale above 0 can only mean
        // installScale.
        const DemoCompany::Summary made = scale > 0 ? DemoCompany::installScale(*storage, passwordFile, scale, today)
                                                    : DemoCompany::installDemo(*storage, passwordFile, today);
        for (const QString &line : DemoCompany::describe(made))
            out(line);
        // loaded in bulk: without statistics PostgreSQL plans the board's cost query as nested
        // loops over every item until its autovacuum gets round to the tables
        storage->exec(QStringLiteral("ANALYZE"));
        // the view over months reads each menu's judgements: worked out now, while nobody waits
        QSqlQuery newest = storage->exec(QStringLiteral("SELECT MAX(DTMESCARD) FROM CARDMES"));
        // Without any menu MAX gives null and last is no valid date, so the month figures are
        // skipped.
        const QDate last = newest.next() ? newest.value(0).toDate() : QDate();
        // Ends the SELECT before the next step writes on the same connection.
        newest.finish();
        if (last.isValid()) {
            web::fillMonthFigures(*storage, {}, {}, last);
            // This table was filled only after the ANALYZE above, so its statistics have to be
            // made separately.
            storage->exec(QStringLiteral("ANALYZE CARDMESIND"));
        }
    } catch (const std::invalid_argument &e) {
        err(QString::fromUtf8(e.what()));
        return 1;
    }
    return 0;
}

// Reports, and unless it is a dry run carries out, the step from the database's version to the
// latest. A newer schema is refused before anything is listed, and an up-to-date one returns
// before anyone asks who else is using the database.
int ServerApp::migrate(const Settings &settings, bool dryRun, bool backup)
{
    const bool inUse = sqliteOpenElsewhere(settings); // before this process opens it
    const std::unique_ptr<Storage> storage = openStorage(settings, true, err);
    Migrator migrator(*storage);
    const int current = migrator.currentVersion();
    if (current > Migrator::latestVersion())
        throw newerSchema(settings, current);
    const QStringList pending = migrator.pending();
    if (pending.isEmpty()) {
        out(QStringLiteral("schema up to date (version %1)").arg(Migrator::latestVersion()));
        return 0;
    }
    // Returns before upgrade is called, so neither the copy nor a migration happens.
    if (dryRun) {
        out(QStringLiteral("the database %1 is at schema version %2; migrate would apply:")
                .arg(settings.database.describe())
                .arg(current));
        for (const QString &m : pending)
            out(QStringLiteral("  ") + m);
        // Follows the same condition as upgrade: a database at version 0 gets no copy, whatever
        // --no-backup says.
        out(current > 0 && backup ? QStringLiteral("after taking a copy of the database")
                                  : QStringLiteral("without a copy of the database"));
        // Only told here, with exit code 0; the real run would throw in refuseWhileInUse.
        if (inUse || (!settings.database.isSqlite() && !postgres_admin::otherConnections(*storage).isEmpty()))
            out(QStringLiteral("it is in use now: migrate refuses until the servers on it stop"));
        return 0;
    }
    const QList<int> applied = upgrade(*storage, settings, inUse, backup, current);
    QStringList versions;
    for (int v : applied)
        versions << QString::number(v);
    out(applied.isEmpty() ? QStringLiteral("schema up to date (version %1)").arg(Migrator::latestVersion())
                          : QStringLiteral("applied migration(s) %1").arg(versions.join(QStringLiteral(", "))));
    return 0;
}

// Opens no Storage and does not ask whether the database is in use, unlike migrate and restore:
// the copying is left wholly to pg_dump or copyDatabase. The schema version is not compared with
// the latest either, so an older database can be backed up before it is migrated.
int ServerApp::backup(const Settings &settings, const QString &to)
{
    if (to.isEmpty())
        throw UsageError("backup: give the copy's file with --to FILE");
    if (!settings.database.isSqlite()) {
        if (settings.database.name.isEmpty())
            throw UsageError("no PostgreSQL database name: give --pg-name or set PLANNING_DATABASE_NAME");
        postgres_admin::dump(settings.database, to);
        out(QStringLiteral("backup of %1 written to %2 by pg_dump (custom format, for pg_restore)")
                .arg(settings.database.describe(), to));
        return 0;
    }
    if (settings.database.path.isEmpty())
        throw UsageError("no database: give --database FILE or set PLANNING_DATABASE_PATH");
    const sqlite_files::Copy copy = sqlite_files::copyDatabase(settings.database.path, to);
    out(QStringLiteral("backup of %1 (schema version %2) written to %3: %4 bytes, integrity check ok")
            .arg(settings.database.describe())
            .arg(copy.schemaVersion)
            .arg(to)
            .arg(copy.bytes));
    return 0;
}

// The backup is first copied under a temporary name beside the target and judged there. The
// existing database is then copied aside, and only at the end does a rename put the new file in
// its place. Until that rename the target file itself has not been touched.
int ServerApp::restore(const Settings &settings, const QString &from, bool replace)
{
    if (!settings.database.isSqlite())
        throw UsageError("restore writes an SQLite database; a PostgreSQL dump goes back with pg_restore");
    if (from.isEmpty())
        throw UsageError("restore: give the backup with --from FILE");
    const QString target = settings.database.path;
    if (target.isEmpty())
        throw UsageError("no database: give --database FILE or set PLANNING_DATABASE_PATH");
    // Called at the start and again just before the replacement: the copies in between can take
    // long enough for a server to be started on the file.
    const auto refuseInUse = [&] {
        if (sqlite_files::openElsewhere(target))
            throw std::runtime_error(QStringLiteral("the database %1 is open in another process (a planning-server"
                                                    " serving it?): stop it before restoring over it")
                                         .arg(target)
                                         .toStdString());
    };
    refuseInUse();
    const bool exists = QFileInfo::exists(target);
    if (exists && !replace)
        throw std::runtime_error(
            QStringLiteral("the database %1 exists: give --replace to replace it (a copy of it is kept first)")
                .arg(target)
                .toStdString());
    // One stamp for both names, so the files of a run belong together:
    // demo.sqlite.restoring-20270103-181700 and demo.sqlite.before-restore-20270103-181700.
    const QString stamp = sqlite_files::timeStamp();
    const QString incoming = QStringLiteral("%1.restoring-%2").arg(target, stamp);
    const sqlite_files::Copy copy = sqlite_files::copyDatabase(from, incoming);
    // From here on a throw removes the temporary copy, whichever check below it comes from.
    auto unused = qScopeGuard([&] { QFile::remove(incoming); });
    // A valid SQLite file of some other program gets this far; having no schema version gives it
    // away.
    if (copy.schemaVersion == 0)
        throw std::runtime_error(QStringLiteral("%1 is not a backup of a planning database (it has no schema version)")
                                     .arg(from)
                                     .toStdString());
    // An older backup is accepted and the last lines point to migrate; a newer one could not be
    // served by this build at all.
    if (copy.schemaVersion > Migrator::latestVersion())
        throw std::runtime_error(QStringLiteral("%1 has schema version %2, newer than this planning-server knows (%3)")
                                     .arg(from)
                                     .arg(copy.schemaVersion)
                                     .arg(Migrator::latestVersion())
                                     .toStdString());
    QString kept;
    // Taken only once the backup has passed its checks, so a refused one leaves no needless copy
    // behind.
    if (exists) {
        kept = QStringLiteral("%1.before-restore-%2").arg(target, stamp);
        sqlite_files::copyDatabase(target, kept);
    }
    refuseInUse();
    // the replaced file's journal is the replaced file's: its content is in the copy kept
    for (const QString &side : {QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(target + side);
    // The side files have to be gone before this: SQLite finds a -wal by the database's name and
    // could apply the old file's pages to the new one. The rename stays within one folder, so the
    // target name holds either the old file or the complete new one.
    if (std::rename(QFile::encodeName(incoming).constData(), QFile::encodeName(target).constData()) != 0)
        throw std::runtime_error(QStringLiteral("cannot rename %1 to %2: %3")
                                     .arg(incoming, target, QString::fromLocal8Bit(std::strerror(errno)))
                                     .toStdString());
    // The temporary name no longer exists after the rename, so the guard has nothing left to
    // remove.
    unused.dismiss();
    out(QStringLiteral("restored %1 (schema version %2, integrity check ok) into %3")
            .arg(from)
            .arg(copy.schemaVersion)
            .arg(target));
    if (!kept.isEmpty())
        out(QStringLiteral("the database it replaced is kept as %1").arg(kept));
    if (copy.schemaVersion < Migrator::latestVersion())
        out(QStringLiteral("its schema is version %1 of %2: run planning-server migrate before serving it")
                .arg(copy.schemaVersion)
                .arg(Migrator::latestVersion()));
    return 0;
}

// Reads the password from stdin before the database is opened, then leaves the checking and
// storing of the account to OperatorAccounts. It needs the current schema and does not migrate by
// itself.
int ServerApp::addOperator(const Settings &settings, const QString &code, const QString &name, const QString &email,
                           const QStringList &branches)
{
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the password from stdin");
    // One line of at most 4096 bytes; anything after it on stdin is ignored.
    QByteArray password = in.readLine(4096);
    // Removes only the line end, in either form: "abc\r\n" becomes "abc", while spaces at the end
    // stay part of the password.
    while (password.endsWith('\n') || password.endsWith('\r'))
        password.chop(1);
    const std::unique_ptr<Storage> storage = openStorage(settings, true, err);
    requireCurrentSchema(*storage, settings);
    try {
        // An invalid_argument means the account was refused, and ends in exit code 1 like other
        // failures; the line that reports success is then not reached.
        OperatorAccounts(*storage).add(code, name, email, branches, password);
    } catch (const std::invalid_argument &e) {
        err(QString::fromUtf8(e.what()));
        return 1;
    }
    out(QStringLiteral("operator %1 added").arg(code));
    return 0;
}

} // namespace server
