// Calls that only read (Method::readsOnly), on SQLite. Under a time budget that runs out the
// call gives up as a whole (BudgetSpent), whatever its interrupted statement looked like to
// it, and logs nothing; without a budget, or within it, it answers in full with one log line.
// Its statements share one read, which ends with the call however it ends, and its session is
// touched when due.
#include "server/call/call_error.h"
#include "server/call/call_log.h"
#include "server/call/dispatcher.h"
#include "server/call/session_store.h"
#include "server/crypto.h"
#include "server/storage/migrator.h"
#include "server/storage/storage.h"

#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <memory>

using namespace std::chrono_literals;
using server::Storage;

namespace {

// n rows, and plenty of steps for a large n
QString countingSql(qint64 n)
{
    // The rows are the numbers 1 to n, made one by one by the recursion: for n = 10 the last step
    // taken is from i = 9, giving 10. The first row doesn't depend on n, so n = 0 would still give
    // one row. No table is read, so the cost depends on n alone.
    return QStringLiteral("WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM r WHERE i < %1)"
                          " SELECT i FROM r")
        .arg(n);
}

// counts the rows read: through Qt, where an interrupted statement reads as the last row,
// or through the SQLite API, where it fails
wire::Value countThroughQt(server::CallContext &ctx, const wire::ValueList &args)
{
    QSqlQuery &q = ctx.storage.execCached(countingSql(args.value(0).toInteger()), {}, true);
    qint64 n = 0;
    // next() returns false both at the end and on an interrupt, so a count cut short looks like a
    // complete one here. The handler then returns a wrong n normally, and it is the dispatcher
    // that must not pass it on.
    while (q.next())
        ++n;
    // q refers to a query that outlives this function, so no destructor ends it here. finish()
    // releases the statement.
    q.finish();
    return n;
}

wire::Value countThroughSqlite(server::CallContext &ctx, const wire::ValueList &args)
{
    const server::SqliteStatementLease statement(ctx.storage, countingSql(args.value(0).toInteger()));
    qint64 n = 0;
    int rc;
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW)
        ++n;
    // An interrupted step ends the loop with a code other than SQLITE_DONE, so here the handler
    // leaves by an exception where the Qt variant returns a short count. Both ways out must end as
    // BudgetSpent.
    if (rc != SQLITE_DONE)
        server::throwSqliteError(sqlite3_db_handle(statement.get()), "counting failed");
    return n;
}

// An empty session is enough for methods registered with needsSession = false.
wire::Call testCall(const QString &session, const QString &method, const wire::ValueList &args)
{
    return {.id = 1, .session = session, .module = QStringLiteral("T"), .method = method, .args = args};
}

} // namespace

class TestReadingCalls : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    server::Settings m_settings;
    // One connection serves all the tests, so a budget started on it has to be ended before the
    // next unbudgeted call.
    std::unique_ptr<Storage> m_storage;

private Q_SLOTS:
    void initTestCase()
    {
        // A file on disk, because readEndsWithTheCall opens a second connection to the same
        // database.
        m_settings.database.path = m_dir.filePath(QStringLiteral("t.sqlite"));
        m_storage = std::make_unique<Storage>(m_settings.database, QStringLiteral("tst-reading"));
        // Has to run before the inserts below: OPERADOR is not created here but expected from the
        // migration.
        server::Migrator(*m_storage).migrate();
        m_storage->exec(QStringLiteral("CREATE TABLE t (n INTEGER)"));
        // The operator for whom sessionTouchedWhenDue opens its session.
        m_storage->exec(QStringLiteral("INSERT INTO OPERADOR (CDOPERADOR, NMOPERADOR) VALUES ('ANA', 'Ana')"));
    }

    void cleanupTestCase() { m_storage.reset(); }

    void budget_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<qint64>("rows");
        QTest::addColumn<qint64>("budgetUs");
        QTest::addColumn<bool>("spent");
        // The margins are wide on both sides, so that the speed of the machine doesn't decide: two
        // million rows against one millisecond, or ten rows against ten seconds.
        QTest::newRow("through Qt, runs out") << "qt" << qint64(2'000'000) << qint64(1000) << true;
        QTest::newRow("through the SQLite API, runs out") << "sqlite" << qint64(2'000'000) << qint64(1000) << true;
        QTest::newRow("through Qt, within") << "qt" << qint64(10) << qint64(10'000'000) << false;
        QTest::newRow("through the SQLite API, within") << "sqlite" << qint64(10) << qint64(10'000'000) << false;
    }

    void budget()
    {
        QFETCH(QString, method);
        QFETCH(qint64, rows);
        QFETCH(qint64, budgetUs);
        QFETCH(bool, spent);
        FILE *logFile = std::tmpfile();
        QVERIFY(logFile);
        server::CallLog log(logFile);
        server::Dispatcher dispatcher(m_settings, log);
        const server::Method methods[] = {
            {.module = QStringLiteral("T"),
             .method = method,
             .rules = {protocol::arg::integer()},
             .handler = method == QLatin1String("qt") ? countThroughQt : countThroughSqlite,
             .needsSession = false,
             .readsOnly = true},
        };
        dispatcher.add(methods);
        const wire::Call call = testCall(QString(), method, {rows});
        // Declaring the method readsOnly is what puts its calls in this lane.
        QCOMPARE(dispatcher.lane(call), server::Lane::Budgeted);

        // The budget belongs to the storage and is started by the caller; the dispatcher only runs
        // into it.
        QVERIFY(m_storage->startBudget(std::chrono::microseconds(budgetUs)));
        bool gaveUp = false;
        wire::Reply reply;
        try {
            reply = dispatcher.handle(call, m_storage.get());
        } catch (const server::BudgetSpent &) {
            gaveUp = true;
        }
        // Asked before endBudget(), while the budget in question still stands.
        QCOMPARE(m_storage->overBudget(), spent);
        m_storage->endBudget();
        QCOMPARE(gaveUp, spent);
        if (!spent) {
            QVERIFY2(reply.ok(), qPrintable(reply.errorMessage));
            QCOMPARE(reply.result.toInteger(), rows);
        }
        // the one that gave up, started again without a budget, answers in full
        const wire::Reply again = dispatcher.handle(call, m_storage.get());
        QVERIFY2(again.ok(), qPrintable(again.errorMessage));
        QCOMPARE(again.result.toInteger(), rows);

        // The same stream was written and is now read, so the buffer is flushed and the position
        // set back to the start first.
        std::fflush(logFile);
        std::rewind(logFile);
        QByteArray text;
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, logFile)) > 0;)
            text.append(buffer, qsizetype(n));
        std::fclose(logFile);
        // A call that gave up leaves no line, so only the second run counts: 0 + 1 = 1. Within the
        // budget both runs log: 1 + 1 = 2.
        QCOMPARE(text.count("T." + method.toLatin1()), spent ? 1 : 2);
        // The text of SQLite's own error for an interrupted statement must not reach the log
        // either.
        QVERIFY2(!text.contains("interrupt"), text.constData());
    }

    // However the call ends, its read ends with it: the next call sees what another connection
    // wrote meanwhile, and the connection is left outside any transaction.
    void readEndsWithTheCall_data()
    {
        QTest::addColumn<QString>("outcome");
        QTest::newRow("answered") << "ok";
        QTest::newRow("refused") << "refused";
        QTest::newRow("budget spent") << "spent";
    }

    void readEndsWithTheCall()
    {
        QFETCH(QString, outcome);
        FILE *logFile = std::tmpfile();
        QVERIFY(logFile);
        server::CallLog log(logFile);
        server::Dispatcher dispatcher(m_settings, log);
        // The table is read before the outcome is chosen, so in all three cases the call has
        // already begun its read when it answers, refuses or runs out.
        const auto rows = [](server::CallContext &ctx, const wire::ValueList &args) -> wire::Value {
            QSqlQuery &q = ctx.storage.execCached(QStringLiteral("SELECT COUNT(*) FROM t"), {}, true);
            q.next();
            // The value is taken before finish(), which discards the current row.
            const qint64 n = q.value(0).toLongLong();
            q.finish();
            if (args.value(0).toText() == QLatin1String("refused"))
                throw server::CallError(QStringLiteral("refused"));
            if (args.value(0).toText() == QLatin1String("spent"))
                countThroughSqlite(ctx, {qint64(2'000'000)});
            return n;
        };
        const server::Method methods[] = {{.module = QStringLiteral("T"),
                                           .method = QStringLiteral("rows"),
                                           .rules = {protocol::arg::any()},
                                           .handler = rows,
                                           .needsSession = false,
                                           .readsOnly = true}};
        dispatcher.add(methods);
        // A separate connection to the same file: its writes show whether the first one still
        // holds an old view of the data.
        Storage other(m_settings.database, QStringLiteral("tst-reading-other"));
        const auto count = [&] {
            const wire::Reply r =
                dispatcher.handle(testCall(QString(), QStringLiteral("rows"), {"ok"}), m_storage.get());
            return r.result.toInteger();
        };
        // Measured, not taken as zero, because each data row leaves two more rows in t: in a full
        // run the starts are 0, 2 and 4.
        const qint64 start = count();

        m_storage->startBudget(outcome == QLatin1String("spent") ? 1000us : 10s);
        try {
            // Only BudgetSpent is caught, so a refusal has to come back as a reply and not as an
            // exception. The reply itself doesn't matter here.
            dispatcher.handle(testCall(QString(), QStringLiteral("rows"), {outcome}), m_storage.get());
        } catch (const server::BudgetSpent &) {
        }
        m_storage->endBudget();
        QVERIFY(m_storage->healthy());
        other.exec(QStringLiteral("INSERT INTO t VALUES (1)"));
        // A read left open by the call before would still show the old state and give start.
        QCOMPARE(count(), start + 1);
        // a write on this connection commits at once: no transaction was left open
        m_storage->exec(QStringLiteral("INSERT INTO t VALUES (2)"));
        QSqlQuery seen = other.exec(QStringLiteral("SELECT COUNT(*) FROM t"));
        QVERIFY(seen.next());
        QCOMPARE(seen.value(0).toLongLong(), start + 2);
        std::fclose(logFile);
    }

    // A session idle for a while is touched by a reading call as by any other, also when the
    // call first ran out of its budget and was run again.
    void sessionTouchedWhenDue_data()
    {
        QTest::addColumn<bool>("readsOnly");
        QTest::addColumn<bool>("spentFirst");
        QTest::newRow("reading call") << true << false;
        QTest::newRow("reading call, run again after its budget") << true << true;
        QTest::newRow("other call") << false << false;
    }

    void sessionTouchedWhenDue()
    {
        QFETCH(bool, readsOnly);
        QFETCH(bool, spentFirst);
        FILE *logFile = std::tmpfile();
        QVERIFY(logFile);
        server::CallLog log(logFile);
        // Set before the dispatcher and the session store are built from it, so both work with the
        // same 3600 seconds.
        m_settings.sessionIdleTimeout = 3600;
        server::Dispatcher dispatcher(m_settings, log);
        const auto work = [](server::CallContext &ctx, const wire::ValueList &args) -> wire::Value {
            // True makes the call long enough to exceed a millisecond; false answers at once with
            // the operator found through the session.
            if (args.value(0).toBool())
                countThroughSqlite(ctx, {qint64(2'000'000)});
            return ctx.operatorCode;
        };
        // needsSession is left at its default here, unlike in the other tests, since the session
        // is what is being tested.
        const server::Method methods[] = {{.module = QStringLiteral("T"),
                                           .method = QStringLiteral("work"),
                                           .rules = {protocol::arg::boolean()},
                                           .handler = work,
                                           .readsOnly = readsOnly}};
        dispatcher.add(methods);
        server::SessionStore sessions(*m_storage, m_settings.sessionIdleTimeout);
        const QString token = sessions.open(QStringLiteral("ANA"));
        // idle for ten minutes, ten seconds left
        m_storage->exec(QStringLiteral("UPDATE server_session SET last_used_at = last_used_at - 600,"
                                       " expires_at = last_used_at - 600 + 610 WHERE token_hash = ?"),
                        {server::crypto::tokenDigest(token)});
        const auto expiresIn = [&] {
            QSqlQuery q = m_storage->exec(
                QStringLiteral("SELECT expires_at - CAST(strftime('%s', 'now') AS INTEGER) FROM server_session"
                               " WHERE token_hash = ?"),
                {server::crypto::tokenDigest(token)});
            // A missing row gives -1, which passes the first check below but fails the last one.
            return q.next() ? q.value(0).toLongLong() : -1;
        };
        // Makes sure the session really is near its end; otherwise the check after the call would
        // prove nothing.
        QVERIFY(expiresIn() <= 10);
        if (spentFirst) {
            m_storage->startBudget(1000us);
            // This attempt has to give up, so that the call after it is a true second run with the
            // same token.
            QVERIFY_THROWS_EXCEPTION(
                server::BudgetSpent,
                dispatcher.handle(testCall(token, QStringLiteral("work"), {true}), m_storage.get()));
            m_storage->endBudget();
        }
        const wire::Reply r = dispatcher.handle(testCall(token, QStringLiteral("work"), {false}), m_storage.get());
        QVERIFY2(r.ok(), qPrintable(r.errorMessage));
        QCOMPARE(r.result.toText(), QStringLiteral("ANA"));
        // A touched session has the full 3600 seconds again, less up to ten for a slow run. An
        // untouched one would have ten at most.
        QVERIFY2(expiresIn() >= 3590, qPrintable(QString::number(expiresIn())));
        std::fclose(logFile);
    }
};

// The tests need no GUI. The moc output is included below because the Q_OBJECT class is defined in
// this source file.
QTEST_GUILESS_MAIN(TestReadingCalls)
#include "tst_reading_calls.moc"
