// What an operator of the server does to its database, through the real planning-server
// commands: upgrade an older database (made here by the migrations' own first seven steps, with
// rows in it), back it up while it is served and restore it, and what the server does when
// the schema is not its own. On SQLite, and on PostgreSQL when PLANNING_TEST_PG names one.

#include "server_process.h"
#include "test_client.h"
#include "test_database.h"

#include "server/crypto.h"
#include "server/storage/migrator.h"
#include "server/storage/storage.h"

#include <QDir>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

#include <sys/stat.h>

namespace {

// The operator used for every login in these tests. Her code is also written out as 'ANA' in the
// statements of schema7Rows(), so the two have to change together; the password is kept here in
// clear and hashed into her row there.
const QString Ana = QStringLiteral("ANA");
const QString AnaPassword = QStringLiteral("senha da Ana");
// The upgrade starts from this version, and the expected texts below ("at schema version 7",
// ".schema7-to-") spell it out. The columns named in schema7Rows() must exist at this version.
constexpr int OlderSchema = 7;

// Rows of a database at schema 7: branches, an operator, menus approved and open, their log
// (an approval and an observation) and a registered e-mail.
QStringList schema7Rows()
{
    // Rows that others refer to come first, so the list can be run from top to bottom, one
    // statement at a time. The backup tests insert the same rows into a database of the latest
    // schema, so each statement has to be valid in both.
    return {
        "INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES ('0001', 'Matriz'), ('0002', 'Campinas')",
        "INSERT INTO OPERADOR (CDOPERADOR, NMOPERADOR, DSEMAILOPER, DSHASHSENHA) VALUES ('ANA', 'Ana Teste',"
        " 'ana@example.com', '"
            + server::crypto::hashPassword(AnaPassword.toUtf8()) + "')",
        "INSERT INTO FILIOPER (CDFILIAL, CDOPERADOR) VALUES ('0002', 'ANA')",
        "INSERT INTO SERVICO (CDFILIAL, CDSERVFILI, NMSERVICO) VALUES ('0002', 'A0001', 'Almoço'),"
        " ('0002', 'A0002', 'Jantar')",
        "INSERT INTO CARDMES (CDFILIAL, CDSERVFILI, DTMESCARD, DTLIMAPROVFILI, DTAPROCARDFILI, CDOPERAPROCARDFILI,"
        " DSOBSAPROCARDFILI) VALUES ('0002', 'A0001', '2026-12-01', '2026-12-20', '2026-11-28T10:15:00', 'ANA',"
        " 'Cardápio revisto'), ('0002', 'A0002', '2026-12-01', '2026-12-20', NULL, NULL, NULL)",
        "INSERT INTO LOGAPROVCARD (CDFILIAL, CDSERVFILI, DTMESCARD, IDACAO, CDOPERADOR, DTSERVIDOR, DSOBSAPROCARDFILI)"
        " VALUES ('0002', 'A0001', '2026-12-01', 'A', 'ANA', '2026-11-28T10:15:00', 'Cardápio revisto'),"
        " ('0002', 'A0002', '2026-12-01', 'O', 'ANA', '2026-11-28T10:20:00', 'Falta a sobremesa')",
        "INSERT INTO EMAILMATRIZ (CDFILIAL, CDOPERADOR, DSEMAILREM, DSASSUNTO, TXMENSAGEM, DTCRIACAO) VALUES"
        " ('0002', 'ANA', 'ana@example.com', 'Aprovados', 'Cardápios de dezembro aprovados.', '2026-11-28T10:16:00')",
    };
}

// Every row of every table (but schema_version), in the columns given, as text.
using Columns = QMap<QString, QStringList>; // table -> columns
// Asks the driver for each table's columns at the moment of the call. Taken at schema 7 and used
// again after the upgrade, the result leaves out whatever columns later migrations add, so old and
// new rows can be compared as text.
Columns columnsOf(const QSqlDatabase &db)
{
    Columns out;
    for (const QString &table : db.tables()) {
        // This table records the migrations themselves and not planning data, so it has no part in
        // the comparison.
        if (table.compare(QLatin1String("schema_version"), Qt::CaseInsensitive) == 0)
            continue;
        const QSqlRecord r = db.record(table);
        QStringList names;
        for (int i = 0; i < r.count(); ++i)
            names << r.fieldName(i);
        // The key goes unquoted into the SELECT of snapshot(). SQLite ignores case in table names
        // and PostgreSQL folds unquoted names to lower case, so the lower-case key finds the table
        // on both.
        out.insert(table.toLower(), names);
    }
    return out;
}

// one line per row, "table: v1|v2|..."
QStringList snapshot(const QSqlDatabase &db, const Columns &columns)
{
    QStringList out;
    for (auto it = columns.begin(); it != columns.end(); ++it) {
        QSqlQuery q(db);
        // The columns are named instead of using *, so a table that has gained columns still gives
        // the same line for an unchanged row.
        const QString sql = QStringLiteral("SELECT %1 FROM %2").arg(it.value().join(QStringLiteral(", ")), it.key());
        // A failed query becomes the only line of the result. It matches no real row, so the
        // comparison that follows fails and shows the SQL and the database's error.
        if (!q.exec(sql))
            return {sql + QStringLiteral(": ") + q.lastError().text()};
        while (q.next()) {
            QStringList values;
            // A null is written as a word to keep it apart from an empty text, which would
            // otherwise give the same line.
            for (int i = 0; i < it.value().size(); ++i)
                values << (q.isNull(i) ? QStringLiteral("NULL") : q.value(i).toString());
            out << it.key() + QStringLiteral(": ") + values.join(QLatin1Char('|'));
        }
    }
    // The SELECT has no ORDER BY and the database promises no order, so sorting is what makes two
    // snapshots comparable with QCOMPARE.
    out.sort();
    return out;
}

// The rows of before that after lacks (lost, or changed in a column before had).
QStringList missing(const QStringList &before, const QStringList &after)
{
    QStringList out;
    for (const QString &row : before) {
        // Whole lines are compared, so one changed value makes the old line count as missing.
        // Lines found only in after are ignored, which lets migrations add rows.
        if (!after.contains(row))
            out << row;
    }
    return out;
}

// Runs one planning-server command to its end against the test database and returns its exit code
// and output. The arguments that select the database follow the command's own options.
CommandResult serverCommand(const TestDatabase &db, const QStringList &command)
{
    return ServerProcess::run(command + db.args(), {}, db.env(), db.dir());
}

// Reads the version over a connection that lives only for this call, so that it does not count as
// another user of the database when a later command wants it alone.
int schemaOf(const TestDatabase &db)
{
    server::Storage st(db.settings(), QStringLiteral("schema-look"));
    return server::Migrator(st).currentVersion();
}

// Permission bits of a file, with the setuid, setgid and sticky bits. When stat fails the answer
// is 07777, which can never equal the 0600 the tests expect, so a file that is absent fails the
// check.
mode_t modeOf(const QString &path)
{
    // The struct keyword is needed because stat is also the name of the function called below.
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(07777);
}

// Runs one statement through psql, connected as PLANNING_TEST_PG says and not to the database
// under test, since PostgreSQL cannot drop the database a session is connected to. -X keeps a
// user's psqlrc out of it, and ON_ERROR_STOP makes an SQL error show in the exit code.
CommandResult admin(const QString &statement)
{
    QProcess p;
    p.start(QStringLiteral("psql"),
            {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
             QStringLiteral("-d"), qEnvironmentVariable("PLANNING_TEST_PG"), QStringLiteral("-c"), statement});
    p.waitForFinished(60000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

} // namespace

// Each test makes a TestDatabase of its own, runs the commands as separate processes and looks at
// the result through Storage connections inside the test process. The inner blocks matter: they
// close those connections before a command that needs the database to itself, or keep one open on
// purpose so that the command must refuse.
class tst_Operations : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Has to come before schema7Rows(), which hashes a password; Qt Test runs this slot ahead of
    // all the tests.
    void initTestCase() { server::crypto::initialise(); }

    // A database of schema 7 with rows in it: --dry-run lists what would run and changes
    // nothing; migrate refuses while another process holds the database (as an older server
    // serving it would), then copies it (named with both versions, the user's alone) and
    // migrates; every row and column of schema 7 is the same after, and in the copy; the
    // migrated database serves.
    void upgradeFromSchema7_data() { TestDatabase::addBackendRows(); }
    // Runs once for each backend row. The first block holds a connection open while the dry run
    // and the refused migrate are tried; only after it ends can the real migrate succeed. From
    // there the test checks the output, the copy, the rows and at last a login.
    void upgradeFromSchema7()
    {
        QFETCH(QString, backend);
        // A backend that cannot be used here skips its row with the reason instead of failing.
        if (const QString why = TestDatabase::unavailable(backend); !why.isEmpty())
            QSKIP(qPrintable(why));
        TestDatabase db(backend);
        QVERIFY2(db.ok(), qPrintable(db.error()));
        Columns columns;
        QStringList before;
        {
            // This one connection builds the old schema, fills it and then stays open as the other
            // process that migrate has to notice.
            server::Storage holder(db.settings(), QStringLiteral("older-server"));
            server::Migrator(holder).migrate(OlderSchema);
            QCOMPARE(server::Migrator(holder).currentVersion(), OlderSchema);
            for (const QString &sql : schema7Rows())
                holder.exec(sql);
            columns = columnsOf(holder.database());
            before = snapshot(holder.database(), columns);
            // Shows that the snapshot really holds the rows. An empty one would make every later
            // use of missing() pass, and a failed query would leave only its error line.
            QVERIFY(before.join(QString()).contains(QStringLiteral("Falta a sobremesa")));

            // Unlike migrate itself, the dry run succeeds while the database is in use and only
            // reports that it is.
            const CommandResult dry = serverCommand(db, {QStringLiteral("migrate"), QStringLiteral("--dry-run")});
            QCOMPARE(dry.exitCode, 0);
            for (const QString &line : {QStringLiteral("at schema version 7; migrate would apply:"),
                                        QStringLiteral("  8 change trail of the menus' items"),
                                        QStringLiteral("  11 secrets the servers share"),
                                        QStringLiteral("after taking a copy"), QStringLiteral("it is in use now")})
                QVERIFY2(dry.out.contains(line), qPrintable(dry.out));
            // The list indents each version by two blanks and puts one after it, so this pattern
            // finds a listed migration 7 but not the "version 7;" of the heading.
            QVERIFY2(!dry.out.contains(QStringLiteral("  7 ")), qPrintable(dry.out));

            const CommandResult refused = serverCommand(db, {QStringLiteral("migrate")});
            QCOMPARE(refused.exitCode, 1);
            // The wording depends on the backend: SQLite speaks of a file open elsewhere,
            // PostgreSQL of other connections.
            QVERIFY2(refused.err.contains(db.settings().isSqlite() ? QStringLiteral("open in another process")
                                                                   : QStringLiteral("other connection(s)")),
                     qPrintable(refused.err));
            // The refusal has to come before the first migration runs, so the version has not
            // moved.
            QCOMPARE(server::Migrator(holder).currentVersion(), OlderSchema);
        }
        // A directory holding nothing else, so that the files in it can be counted at the end.
        QDir().mkpath(db.dir() + QStringLiteral("/copies"));
        const CommandResult migrated = serverCommand(
            db, {QStringLiteral("migrate"), QStringLiteral("--backup-dir"), db.dir() + QStringLiteral("/copies")});
        QCOMPARE(migrated.exitCode, 0);
        QStringList newer;
        // Built from latestVersion(), so a new migration needs no change here. With a latest
        // version of 11 the text looked for would be "8, 9, 10, 11".
        for (int v = OlderSchema + 1; v <= server::Migrator::latestVersion(); ++v)
            newer << QString::number(v);
        QVERIFY2(migrated.out.contains(QStringLiteral("applied migration(s) ") + newer.join(QStringLiteral(", "))),
                 qPrintable(migrated.out));
        // The path is taken up to the first white space, so this works only while the test
        // directory has no blank in its name.
        const QRegularExpressionMatch copyLine =
            QRegularExpression(QStringLiteral("copy of the database at schema version 7 written to (\\S+)"))
                .match(migrated.out);
        QVERIFY2(copyLine.hasMatch(), qPrintable(migrated.out));
        const QString copy = copyLine.captured(1);
        QVERIFY2(QFileInfo(copy).fileName().contains(
                     QStringLiteral(".schema7-to-%1.").arg(server::Migrator::latestVersion())),
                 qPrintable(copy));
        // Read and write for the owner and nothing for others: the copy holds the same data as the
        // database, password hashes included.
        QCOMPARE(modeOf(copy), mode_t(0600));
        QCOMPARE(schemaOf(db), server::Migrator::latestVersion());
        {
            // the migrations add rows of their own (new rights), and change none
            server::Storage after(db.settings(), QStringLiteral("after"));
            QCOMPARE(missing(before, snapshot(after.database(), columns)), QStringList());
        }
        if (db.settings().isSqlite()) {
            // The copy is opened directly through Qt and read-only, so that looking at it cannot
            // change it.
            QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("copy"));
            c.setDatabaseName(copy);
            c.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            QVERIFY(c.open());
            // Full equality here, where the migrated database is only checked for missing rows:
            // the copy was taken before any migration could add rows.
            QCOMPARE(snapshot(c, columns), before);
            c.close();
            // Qt wants no QSqlDatabase object left on a connection when it is removed, so the
            // handle is emptied first.
            c = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("copy"));
        } else {
            // Listing reads the archive alone and needs no database. The entry shows that the data
            // of cardmes is in it; postgresDumpAndRestore() compares restored rows one by one.
            QProcess list;
            list.start(QStringLiteral("pg_restore"), {QStringLiteral("--list"), copy});
            QVERIFY(list.waitForFinished(60000));
            QCOMPARE(list.exitCode(), 0);
            QVERIFY(
                QString::fromUtf8(list.readAllStandardOutput()).contains(QStringLiteral("TABLE DATA public cardmes")));
        }

        const CommandResult again = serverCommand(db, {QStringLiteral("migrate")});
        QCOMPARE(again.exitCode, 0);
        QVERIFY2(
            again.out.contains(QStringLiteral("schema up to date (version %1)").arg(server::Migrator::latestVersion())),
            qPrintable(again.out));
        // The copy is a single file, with nothing left beside it.
        QCOMPARE(QDir(db.dir() + QStringLiteral("/copies")).entryList(QDir::Files).size(), 1);

        ServerProcess served;
        QVERIFY2(served.start(db.args(), db.env()), qPrintable(served.errorText()));
        TestClient c;
        // The login uses the hash stored at schema 7, so it shows that operators can still sign in
        // after the upgrade.
        QVERIFY(!c.open(served.port(), Ana, AnaPassword).isEmpty());
    }

    // A schema newer than this build's: every command says so and fails, and a running server
    // whose schema moves under it stops, saying why.
    void foreignSchema_data() { TestDatabase::addBackendRows(); }
    // The later build is played by one extra row in schema_version. No table changes, which is
    // enough because the version is read from there.
    void foreignSchema()
    {
        QFETCH(QString, backend);
        if (const QString why = TestDatabase::unavailable(backend); !why.isEmpty())
            QSKIP(qPrintable(why));
        TestDatabase db(backend);
        QVERIFY2(db.ok(), qPrintable(db.error()));
        QCOMPARE(serverCommand(db, {QStringLiteral("init")}).exitCode, 0);
        ServerProcess served;
        QVERIFY2(served.start(db.args(), db.env()), qPrintable(served.errorText()));
        const int latest = server::Migrator::latestVersion();
        {
            server::Storage st(db.settings(), QStringLiteral("later-build"));
            st.exec(QStringLiteral("INSERT INTO schema_version (version, name, applied_at) VALUES (?, 'later', 0)"),
                    {latest + 1});
        }
        // No request is sent to the server in the meantime, so it has to notice the new version by
        // itself within these 15 seconds.
        QVERIFY(served.waitForExit(15000));
        QCOMPARE(served.exitCode(), 1);
        QVERIFY2(served.log().contains(QStringLiteral("schema moved from version %1 to %2 under this server: stopping")
                                           .arg(latest)
                                           .arg(latest + 1)),
                 qPrintable(served.log()));

        // The dry run and init are held to the same rule as migrate. serve is in the list too: it
        // must give up at start, or the run would not end by itself with exit code 1.
        for (const QStringList &command : {QStringList{QStringLiteral("migrate")},
                                           QStringList{QStringLiteral("migrate"), QStringLiteral("--dry-run")},
                                           QStringList{QStringLiteral("init")}, QStringList{QStringLiteral("serve")}}) {
            const CommandResult r = serverCommand(db, command);
            QCOMPARE(r.exitCode, 1);
            QVERIFY2(r.err.contains(
                         QStringLiteral("has schema version %1, newer than this planning-server").arg(latest + 1)),
                     qPrintable(command.join(QLatin1Char(' ')) + QStringLiteral(": ") + r.err));
        }
    }

    // backup while served: a checked copy, the user's alone, never over an existing file;
    // restore: never over a database in use, nor over one not named to be replaced (which is
    // then kept), nor from a file that is not a planning database.
    void backupAndRestore()
    {
        // SQLite only, because the steps work on database files; PostgreSQL has its own test
        // below.
        TestDatabase db(QStringLiteral("sqlite"));
        QVERIFY2(db.ok(), qPrintable(db.error()));
        QCOMPARE(serverCommand(db, {QStringLiteral("init")}).exitCode, 0);
        {
            server::Storage st(db.settings(), QStringLiteral("rows"));
            for (const QString &sql : schema7Rows())
                st.exec(sql);
        }
        ServerProcess served;
        QVERIFY2(served.start(db.args(), db.env()), qPrintable(served.errorText()));
        const QString backup = db.dir() + QStringLiteral("/copy.sqlite");
        // Runs beside the live server and must succeed, whereas migrate refuses a database in use.
        const CommandResult made = serverCommand(db, {QStringLiteral("backup"), QStringLiteral("--to"), backup});
        QCOMPARE(made.exitCode, 0);
        QVERIFY2(
            made.out.contains(QStringLiteral("(schema version %1) written to").arg(server::Migrator::latestVersion()))
                && made.out.contains(QStringLiteral("integrity check ok")),
            qPrintable(made.out));
        QCOMPARE(modeOf(backup), mode_t(0600));
        // A write-ahead log next to the copy would mean that the main file alone might not be
        // complete.
        QVERIFY(!QFileInfo::exists(backup + QStringLiteral("-wal"))); // one file

        // Does not go through serverCommand(), which would append the arguments of the test
        // database, while restore is told its target with --database.
        const auto restore = [&](const QString &from, const QString &into, bool replace) {
            QStringList command = {QStringLiteral("restore"), QStringLiteral("--from"), from,
                                   QStringLiteral("--database"), into};
            if (replace)
                command << QStringLiteral("--replace");
            return ServerProcess::run(command, {}, db.env(), db.dir());
        };
        const QString fresh = db.dir() + QStringLiteral("/fresh.sqlite");
        const QString text = db.dir() + QStringLiteral("/notes.txt");
        QFile notes(text);
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("not a database\n");
        // Closing writes the text to disk before another process reads the file.
        notes.close();
        struct Refusal {
            const char *name;
            CommandResult result;
            QString says;
        };
        // The three commands run while the array is filled, in order and with the server still up.
        // The second passes --replace and must be refused all the same, because the database is in
        // use.
        const Refusal refusals[] = {
            {"backup over an existing file",
             serverCommand(db, {QStringLiteral("backup"), QStringLiteral("--to"), backup}),
             QStringLiteral("exists already")},
            {"restore over the database served", restore(backup, db.sqlitePath(), true),
             QStringLiteral("open in another process")},
            {"restore from a file that is no database", restore(text, fresh, false), QStringLiteral("notes.txt")},
        };
        for (const Refusal &r : refusals) {
            QVERIFY2(r.result.exitCode == 1 && r.result.err.contains(r.says),
                     qPrintable(QString::fromLatin1(r.name) + QStringLiteral(": ") + r.result.err));
        }
        // A refused restore leaves no file behind. The next step depends on that, since it
        // restores to the same path without --replace.
        QVERIFY(!QFileInfo::exists(fresh));

        const CommandResult restored = restore(backup, fresh, false);
        QCOMPARE(restored.exitCode, 0);
        QCOMPARE(modeOf(fresh), mode_t(0600));
        // The same command as before, now refused because the first run created the target.
        const CommandResult existing = restore(backup, fresh, false);
        QCOMPARE(existing.exitCode, 1);
        QVERIFY2(existing.err.contains(QStringLiteral("give --replace")), qPrintable(existing.err));

        // The server has to let go of its database before it can be replaced.
        served.stop();
        // The source is the restored file and not the first backup, so the rows have gone through
        // two restores by the time of the login below.
        const CommandResult replaced = restore(fresh, db.sqlitePath(), true);
        QCOMPARE(replaced.exitCode, 0);
        const QRegularExpressionMatch kept =
            QRegularExpression(QStringLiteral("replaced is kept as (\\S+)")).match(replaced.out);
        QVERIFY2(kept.hasMatch() && QFileInfo::exists(kept.captured(1)), qPrintable(replaced.out));
        QVERIFY2(served.start(db.args(), db.env()), qPrintable(served.errorText()));
        TestClient c;
        QVERIFY(!c.open(served.port(), Ana, AnaPassword).isEmpty());
    }

    // PostgreSQL: the server's backup is pg_dump's, and the commands of docs/operations.md
    // put it back into a new database of the same name; commits stay synchronous even where
    // the database's default is not, and the log says so.
    void postgresDumpAndRestore()
    {
        if (const QString why = TestDatabase::unavailable(QStringLiteral("postgres")); !why.isEmpty())
            QSKIP(qPrintable(why));
        TestDatabase db(QStringLiteral("postgres"));
        QVERIFY2(db.ok(), qPrintable(db.error()));
        QCOMPARE(serverCommand(db, {QStringLiteral("init")}).exitCode, 0);
        Columns columns;
        QStringList before;
        {
            server::Storage st(db.settings(), QStringLiteral("rows"));
            for (const QString &sql : schema7Rows())
                st.exec(sql);
            // Both sides are at the latest schema here, so the columns cover everything and the
            // comparison after the restore can be exact.
            columns = columnsOf(st.database());
            before = snapshot(st.database(), columns);
        }
        const QString dump = db.dir() + QStringLiteral("/planning.dump");
        const CommandResult made = serverCommand(db, {QStringLiteral("backup"), QStringLiteral("--to"), dump});
        QCOMPARE(made.exitCode, 0);
        QCOMPARE(modeOf(dump), mode_t(0600));

        const QString name = db.postgresName();
        // PostgreSQL refuses to drop a database with open sessions, so the Storage above has to be
        // closed by now.
        QCOMPARE(admin(QStringLiteral("DROP DATABASE \"%1\"").arg(name)).exitCode, 0);
        QCOMPARE(admin(QStringLiteral("CREATE DATABASE \"%1\"").arg(name)).exitCode, 0);
        QProcess restore;
        QString target = qEnvironmentVariable("PLANNING_TEST_PG");
        // Keeps the host, user and other parts of the connection text and changes only the
        // database: "host=h dbname=a" becomes "host=h dbname=" and the test database's name. The
        // variable therefore needs a dbname= part.
        target.replace(QRegularExpression(QStringLiteral("dbname=\\S+")), QStringLiteral("dbname=") + name);
        // Without --exit-on-error pg_restore carries on after a failed statement and could leave a
        // partial database.
        restore.start(QStringLiteral("pg_restore"),
                      {QStringLiteral("--exit-on-error"), QStringLiteral("--dbname=") + target, dump});
        QVERIFY(restore.waitForFinished(120000));
        QVERIFY2(restore.exitCode() == 0, restore.readAllStandardError().constData());
        {
            server::Storage st(db.settings(), QStringLiteral("restored"));
            QCOMPARE(snapshot(st.database(), columns), before);
        }

        // A setting of the database applies only to sessions opened afterwards, so it is changed
        // before the server starts.
        QCOMPARE(admin(QStringLiteral("ALTER DATABASE \"%1\" SET synchronous_commit = off").arg(name)).exitCode, 0);
        ServerProcess served;
        QVERIFY2(served.start(db.args(), db.env()), qPrintable(served.errorText()));
        QVERIFY2(served.log().contains(QStringLiteral("synchronous_commit is off"))
                     && served.log().contains(QStringLiteral("this server's connections set it on")),
                 qPrintable(served.log()));
        TestClient c;
        QVERIFY(!c.open(served.port(), Ana, AnaPassword).isEmpty());
        // A new session starts with the database's default of off, so reading "on" shows that
        // Storage sets it for its own connection.
        server::Storage st(db.settings(), QStringLiteral("session"));
        QSqlQuery q = st.exec(QStringLiteral("SHOW synchronous_commit"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("on"));
    }

    // SQLite syncs the WAL at every commit unless database/synchronous says normal.
    void sqliteSyncsEveryCommit()
    {
        TestDatabase db(QStringLiteral("sqlite"));
        QVERIFY2(db.ok(), qPrintable(db.error()));
        for (const auto &[sync, pragma] : {std::pair{server::DatabaseSettings::Sync::Full, 2},
                                           std::pair{server::DatabaseSettings::Sync::Normal, 1}}) {
            server::DatabaseSettings settings = db.settings();
            settings.synchronous = sync;
            server::Storage st(settings, QStringLiteral("sync"));
            // The setting belongs to the connection and is not stored in the file, so it has to be
            // read through the same Storage.
            QSqlQuery q = st.exec(QStringLiteral("PRAGMA synchronous"));
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toInt(), pragma);
        }
    }
};

QTEST_GUILESS_MAIN(tst_Operations)
#include "tst_operations.moc"
