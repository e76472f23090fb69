// A reading call's time budget on SQLite: once it runs out, the call gives up as a whole
// (BudgetSpent), whatever its interrupted statement looked like to it, and logs nothing; the
// same call without a budget, or within it, answers in full with one log line.
#include "server/call/call_log.h"
#include "server/call/dispatcher.h"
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
    while (q.next())
        ++n;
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
    if (rc != SQLITE_DONE)
        server::throwSqliteError(sqlite3_db_handle(statement.get()), "counting failed");
    return n;
}

} // namespace

class TestBudget : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    server::Settings m_settings;
    std::unique_ptr<Storage> m_storage;

private Q_SLOTS:
    void initTestCase()
    {
        m_settings.database.path = m_dir.filePath(QStringLiteral("t.sqlite"));
        m_storage = std::make_unique<Storage>(m_settings.database, QStringLiteral("tst-budget"));
    }

    void cleanupTestCase() { m_storage.reset(); }

    void budget_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<qint64>("rows");
        QTest::addColumn<qint64>("budgetUs");
        QTest::addColumn<bool>("spent");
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
        const wire::Call call{1, QString(), QStringLiteral("T"), method, {rows}};
        QCOMPARE(dispatcher.lane(call), server::Lane::Budgeted);

        QVERIFY(m_storage->startBudget(std::chrono::microseconds(budgetUs)));
        bool gaveUp = false;
        wire::Reply reply;
        try {
            reply = dispatcher.handle(call, m_storage.get());
        } catch (const server::BudgetSpent &) {
            gaveUp = true;
        }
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

        std::fflush(logFile);
        std::rewind(logFile);
        QByteArray text;
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, logFile)) > 0;)
            text.append(buffer, qsizetype(n));
        std::fclose(logFile);
        QCOMPARE(text.count("T." + method.toLatin1()), spent ? 1 : 2);
        QVERIFY2(!text.contains("interrupt"), text.constData());
    }
};

QTEST_GUILESS_MAIN(TestBudget)
#include "tst_budget.moc"
