// A database connection's set-up and its statement caches, on a SQLite file of its own.
#include "server/storage/storage.h"

#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <memory>

using server::Storage;

class TestStorage : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<Storage> m_storage;

    static int count(QSqlQuery &q)
    {
        int n = 0;
        while (q.next())
            ++n;
        return n;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // before the first connection, as planning-server does; a second call comes too late
        QVERIFY(server::configureSqliteForThreads());
        server::DatabaseSettings settings;
        settings.path = m_dir.filePath(QStringLiteral("t.sqlite"));
        m_storage = std::make_unique<Storage>(settings, QStringLiteral("tst-storage"));
        QVERIFY(!server::configureSqliteForThreads());
        m_storage->exec(QStringLiteral("CREATE TABLE t (n INTEGER)"));
        m_storage->exec(QStringLiteral("INSERT INTO t VALUES (1), (2), (3)"));
    }

    void cleanupTestCase() { m_storage.reset(); }

    // Without memory statistics SQLite counts nothing, so it takes no process-wide mutex.
    void memoryStatisticsOff()
    {
        sqlite3_int64 current = -1, highest = -1;
        QCOMPARE(sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &current, &highest, 0), SQLITE_OK);
        QCOMPARE(current, sqlite3_int64(0));
    }

    // A query still being read survives the eviction of the idle ones past the limit, and
    // every text still gives its own rows.
    void cachedQueriesPastTheLimit()
    {
        QSqlQuery &reading =
            m_storage->execCached(QStringLiteral("SELECT n FROM t WHERE n >= ? ORDER BY n"), {1}, true);
        QVERIFY(reading.next());
        QCOMPARE(reading.value(0).toInt(), 1);
        for (int i = 0; i < int(Storage::MaxCachedStatements) + 10; ++i) {
            QSqlQuery &q = m_storage->execCached(QStringLiteral("SELECT n FROM t WHERE n <> %1").arg(i), {}, true);
            QCOMPARE(count(q), i >= 1 && i <= 3 ? 2 : 3);
            q.finish();
        }
        QVERIFY(reading.next());
        QCOMPARE(reading.value(0).toInt(), 2);
        reading.finish();
        QSqlQuery &again = m_storage->execCached(QStringLiteral("SELECT n FROM t WHERE n >= ? ORDER BY n"), {2}, true);
        QCOMPARE(count(again), 2);
        again.finish();
    }

    // Prepared once per text; released, it runs again; a statement in use is never dropped.
    void sqliteStatements()
    {
        const QString sql = QStringLiteral("SELECT n FROM t ORDER BY n");
        sqlite3_stmt *first = nullptr;
        {
            const server::SqliteStatementLease lease(*m_storage, sql);
            first = lease.get();
            QCOMPARE(sqlite3_step(first), SQLITE_ROW);
            for (int i = 0; i < int(Storage::MaxCachedStatements) + 10; ++i) {
                const server::SqliteStatementLease other(*m_storage, QStringLiteral("SELECT %1").arg(i));
                QCOMPARE(sqlite3_step(other.get()), SQLITE_ROW);
                QCOMPARE(sqlite3_column_int(other.get(), 0), i);
            }
            QCOMPARE(sqlite3_step(first), SQLITE_ROW);
            QCOMPARE(sqlite3_column_int(first, 0), 2);
        }
        const server::SqliteStatementLease lease(*m_storage, sql);
        QCOMPARE(lease.get(), first);
        QCOMPARE(sqlite3_step(lease.get()), SQLITE_ROW);
        QCOMPARE(sqlite3_column_int(lease.get(), 0), 1); // from the start: the release reset it
    }
};

QTEST_GUILESS_MAIN(TestStorage)
#include "tst_storage.moc"
