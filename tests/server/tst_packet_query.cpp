// The rows of a query read through the SQLite C API and written straight into a packet's
// CBOR give the bytes that reading them through the Qt driver into a packet gives.
#include "server/rdm/common/packet_query.h"
#include "server/storage/storage.h"

#include "wire/codec.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace server;
using wire::FieldType;

// Lets Qt Test keep the type in a data column and hand it back through QFETCH.
Q_DECLARE_METATYPE(wire::FieldType)

class TestPacketQuery : public QObject {
    Q_OBJECT

private:
    // Declared before the storage so that it is destroyed after it: the directory is deleted with
    // its contents, and the database in it should be closed by then.
    QTemporaryDir m_dir;
    std::unique_ptr<Storage> m_storage;

private Q_SLOTS:
    void initTestCase()
    {
        DatabaseSettings settings;
        settings.path = m_dir.filePath(QStringLiteral("t.sqlite"));
        m_storage = std::make_unique<Storage>(settings, QStringLiteral("tst-packet-query"));
    }

    void cleanupTestCase() { m_storage.reset(); }

    // Many cells do not fit their field's type on purpose, such as 3.9 for an integer or 'no date'
    // for a date: both ways of reading must convert or reject them alike. The list is split at a
    // comma and a blank, so no cell may contain that pair.
    void sameBytesAsTheDriver_data()
    {
        QTest::addColumn<FieldType>("type");
        QTest::addColumn<QString>("cells"); // SQL literals, one a row
        QTest::newRow("texts") << FieldType::String
                               << u"'Arroz', '', 'Açaí ☕', NULL, 42, 4.5, 1e300, 'Arroz', X'4142'"_qs;
        QTest::newRow("fixed texts") << FieldType::FixedString << u"'S', 'N', NULL"_qs;
        QTest::newRow("integers") << FieldType::Integer << u"1, -7, NULL, '12', 3.9, 9223372036854775807"_qs;
        QTest::newRow("floats") << FieldType::Float << u"0.25, 3, '1.5', NULL, -1e300"_qs;
        QTest::newRow("booleans") << FieldType::Boolean << u"1, 0, 'S', NULL"_qs;
        QTest::newRow("dates") << FieldType::Date << u"'2024-05-01', '2024-05-01', 'no date', NULL, '2024-02-29'"_qs;
        QTest::newRow("date-times")
            << FieldType::DateTime
            << u"'2024-05-01', '2024-05-01', '2024-05-01T10:20:30', '2024-05-01T10:20:30.123',"
               " '2024-05-01T10:20:30', NULL, 'no date', '2024-05-01 10:20:30', '2024-13-01'"_qs;
    }

    void sameBytesAsTheDriver()
    {
        QFETCH(FieldType, type);
        QFETCH(QString, cells);
        QStringList rows;
        for (const QString &c : cells.split(QStringLiteral(", ")))
            rows << QStringLiteral("(%1)").arg(c);
        // The cells "1, NULL" become " FROM (VALUES (1), (NULL))", one row each; SQLite itself
        // names the column column1.
        const QString values = QStringLiteral(" FROM (VALUES %1)").arg(rows.join(QStringLiteral(", ")));
        const QList<wire::FieldDef> fields = {modules::field(QStringLiteral("IDMARCADO"), FieldType::String, 1),
                                              modules::field(QStringLiteral("V"), type, 40)};

        wire::PacketWriter out(fields);
        // The first field gets its "N" from the list of fixed values and the query supplies only
        // the second. On the driver's side the query has to select the 'N' as well.
        modules::writeSqliteRows(*m_storage, QStringLiteral("SELECT column1") + values, {},
                                 {wire::Value(QStringLiteral("N"))}, out);
        const wire::Value written = out.finish();

        QSqlQuery q = m_storage->exec(QStringLiteral("SELECT 'N', column1") + values);
        const wire::DataPacket driver = modules::packetFromQuery(q, fields);
        // Without this count, two packets that both lost the same rows would still compare equal.
        QCOMPARE(qsizetype(driver.rows.size()), rows.size());
        QCOMPARE(wire::encode(written), wire::encode(wire::Value(driver)));
    }

    // A result of other columns than the packet's fields, or other parameters, is refused.
    void mismatchRefused()
    {
        // One field against a query of two columns, then a placeholder with no value given for it;
        // both must throw StorageError.
        wire::PacketWriter out({modules::field(QStringLiteral("V"), FieldType::Integer)});
        QVERIFY_THROWS_EXCEPTION(StorageError,
                                 modules::writeSqliteRows(*m_storage, QStringLiteral("SELECT 1, 2"), {}, {}, out));
        QVERIFY_THROWS_EXCEPTION(StorageError,
                                 modules::writeSqliteRows(*m_storage, QStringLiteral("SELECT ?"), {}, {}, out));
    }
};

QTEST_GUILESS_MAIN(TestPacketQuery)
#include "tst_packet_query.moc"
