// Rows read cell by cell on SQLite and PostgreSQL: each kind of cell, and the failures, which
// end in a StorageError that names what went wrong.
#include "server/storage/row_reader.h"
#include "server/storage/storage.h"

#include "test_database.h"

#include <QTest>

using server::RowReader;
using server::StorageError;

// One database and one connection serve consecutive data rows of the same backend; open() replaces
// them when the backend changes. Both tests therefore run on a connection that earlier rows have
// used, including rows whose statements failed.
class tst_RowReader : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDatabase> m_db;
    // Declared after m_db so that it is destroyed first: the connection has to be closed before
    // its database goes away. open() and cleanupTestCase() keep the same order.
    std::unique_ptr<server::Storage> m_storage;

    bool open(const QString &backend)
    {
        if (m_db && m_db->backend() == backend)
            return true;
        m_storage.reset();
        m_db = std::make_unique<TestDatabase>(backend);
        if (!m_db->ok())
            return false;
        m_storage = std::make_unique<server::Storage>(m_db->settings(), QStringLiteral("tst-row-reader"));
        return true;
    }

    // The error text of running sql and reading its first row's day, or empty when nothing failed.
    QString failure(const QString &sql, const QVariantList &params)
    {
        // The constructor, next() and day() are all inside the try, because an error may come up
        // when the statement is prepared, when it runs or when the cell is read. The reader is
        // gone before the caller uses the connection again.
        try {
            RowReader r(*m_storage, sql, params);
            while (r.next())
                r.day(0);
        } catch (const StorageError &e) {
            return QString::fromStdString(e.what());
        }
        return {};
    }

private Q_SLOTS:
    void cleanupTestCase()
    {
        m_storage.reset();
        m_db.reset();
    }

    void cells_data() { TestDatabase::addBackendRows(); }

    void cells()
    {
        QFETCH(QString, backend);
        if (const QString why = TestDatabase::unavailable(backend); !why.isEmpty())
            QSKIP(qPrintable(why));
        QVERIFY2(open(backend), qPrintable(m_db->error()));
        // PostgreSQL gets a cast for every parameter, which fixes the type of each column, so that
        // narrow and wide integers and both float widths are read. SQLite passes the bound values
        // through with the type they carry.
        const QString sql = backend == QLatin1String("postgres")
            ? QStringLiteral(
                "SELECT CAST(? AS smallint), CAST(? AS bigint), CAST(? AS real), CAST(? AS double precision),"
                " CAST(? AS date), CAST(? AS date), CAST(? AS text), CAST(NULL AS integer), CAST(? AS integer)")
            : QStringLiteral("SELECT CAST(? AS INTEGER), ?, ?, ?, ?, ?, ?, NULL, ?");
        RowReader r(
            *m_storage, sql,
            {-2, qint64(-5000000000), 1.5, 0.1, QDate(1999, 12, 31), QDate(2024, 2, 29), QStringLiteral("ração"), 7});
        QVERIFY(r.next());
        QCOMPARE(r.integer(0), qint64(-2));
        // -5000000000 does not fit in 32 bits, so a reader that cut the value short would be
        // caught.
        QCOMPARE(r.integer(1), qint64(-5000000000));
        QVERIFY(r.real(2) == 1.5);
        // Compared with == on purpose, as QCOMPARE accepts doubles that are only nearly equal.
        QVERIFY(r.real(3) == 0.1);
        // Days are counted from 2000-01-01 as day 0, so 1999-12-31 is -1. That makes -1 a real day
        // and no sign of a missing value. On the same count 2024-02-29 is day 8825.
        QCOMPARE(r.day(4), -1);
        QCOMPARE(server::dateOfDay(r.day(5)), QDate(2024, 2, 29));
        // The cell is UTF-8 with an explicit length: "ração" has 5 characters but 7 bytes.
        QCOMPARE(QString::fromUtf8(r.text(6).data(), qsizetype(r.text(6).size())), QStringLiteral("ração"));
        QVERIFY(r.isNull(7));
        QVERIFY(!r.isNull(8));
        // An integer cell may also be read as a real number.
        QVERIFY(r.real(8) == 7.0);
        QVERIFY(!r.next());
    }

    void failures_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("named"); // in the error text
        // Each statement takes exactly one parameter, the value column. The last column is a piece
        // of the expected error text, matched without regard to case, and differs where the two
        // databases word the problem differently.
        for (const char *b : {"sqlite", "postgres"}) {
            const bool pg = qstrcmp(b, "postgres") == 0;
            QTest::addRow("%s: a statement the database refuses", b) << b << "SELECT x FROM nowhere WHERE x = ?"
                                                                     << "1"
                                                                     << "nowhere";
            QTest::addRow("%s: a value the statement cannot take", b)
                << b << (pg ? "SELECT CAST(? AS json)" : "SELECT json_extract(?, '$')") << "not json"
                << "JSON";
            QTest::addRow("%s: a text read as a day", b) << b << "SELECT CAST(? AS text)"
                                                         << "31/12/1999" << (pg ? "not a date" : "31/12/1999");
        }
    }

    void failures()
    {
        QFETCH(QString, backend);
        QFETCH(QString, sql);
        QFETCH(QString, value);
        QFETCH(QString, named);
        if (const QString why = TestDatabase::unavailable(backend); !why.isEmpty())
            QSKIP(qPrintable(why));
        QVERIFY2(open(backend), qPrintable(m_db->error()));
        const QString error = failure(sql, {value});
        // An empty text, meaning that nothing failed, doesn't contain the expected name either, so
        // a missing error also ends here.
        QVERIFY2(error.contains(named, Qt::CaseInsensitive), qPrintable(error));
        // the connection goes on serving
        RowReader after(*m_storage, QStringLiteral("SELECT 1"), {});
        // Runs on the same Storage as the failed statement. It would fail if the error had left
        // the connection in a broken state or a result still open.
        QVERIFY(after.next());
        QCOMPARE(after.integer(0), qint64(1));
    }
};

QTEST_GUILESS_MAIN(tst_RowReader)
#include "tst_row_reader.moc"
