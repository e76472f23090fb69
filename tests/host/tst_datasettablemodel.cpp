/*
 * Tests the table model that shows a data set to Qt's views, without opening a window. Each test
 * starts from a data set with declared, calculated and packet fields, a source on top of it and
 * the model on that source. Changes enter from both ends: made on the data set they must show up
 * in the model's rows, cells and signals, and made through the model's setData they must end up
 * posted in the data set or be refused with a message. While controls are disabled the model's
 * signals are held back, and one reset replaces them at the end.
 */
#include "approval_rows.h"

#include "host/data/client_data_set.h"
#include "host/data/data_set_table_model.h"
#include "host/data/disable_controls.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using host::ClientDataSet;
using host::DataSetTableModel;
using host::DataSource;

// editingThroughTheModel runs once for each row its _data partner adds, with init and cleanup
// around each run, so one case never sees the edit of another.
class TestDataSetTableModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void modelStaysConsistent();
    void columnsAndCells();
    void editingThroughTheModel_data();
    void editingThroughTheModel();
    void disabledControlsRepaintOnceAtTheEnd();
    void largeDataSetIsReadOnDemand();

private:
    // Each object points to the one declared above it, so this order also makes implicit
    // destruction run from the model down to the data set.
    std::unique_ptr<ClientDataSet> m_ds;
    std::unique_ptr<DataSource> m_source;
    std::unique_ptr<DataSetTableModel> m_model;
};

void TestDataSetTableModel::init()
{
    m_ds = std::make_unique<ClientDataSet>();
    // Declared fields take the first columns in the order of these calls, and the packet's other
    // fields follow. Other tests rely on it: column 0 is IDMARCADO and column 1 is CDFILIAL.
    m_ds->addField(QStringLiteral("IDMARCADO"), wire::FieldType::FixedString, 1)->setDisplayLabel(QStringLiteral("4"));
    m_ds->addField(QStringLiteral("CDFILIAL"), wire::FieldType::String, 4)->setDisplayLabel(QStringLiteral("Filial"));
    m_ds->addCalculatedField(QStringLiteral("DTAPROVACAO"), wire::FieldType::String, 100)
        ->setDisplayLabel(QStringLiteral("Aprovação da Filial"));
    // Works on whichever record the data set has in hand when a value is wanted. A record without
    // an approval date gives an invalid QDateTime and so an empty text.
    m_ds->setOnCalcFields([](ClientDataSet &ds) {
        const QDateTime dt = ds.fieldByName(QStringLiteral("DTAPROCARDFILI"))->asDateTime();
        ds.fieldByName(QStringLiteral("DTAPROVACAO"))
            ->setValue(dt.isValid() ? dt.toString(QStringLiteral("dd/MM/yyyy hh:mm")) : QString());
    });
    m_ds->setData(approvalRows());
    // These two fields are not declared above but come with the packet, so they can be looked up
    // only after setData. The hidden date gets no column, yet the calc handler still reads it.
    m_ds->fieldByName(QStringLiteral("DTAPROCARDFILI"))->setVisible(false);
    m_ds->fieldByName(QStringLiteral("CDSERVFILI"))->setReadOnly(true);
    m_source = std::make_unique<DataSource>(m_ds.get());
    m_model = std::make_unique<DataSetTableModel>(m_source.get());
}

void TestDataSetTableModel::cleanup()
{
    // From the model down to the data set, so no object outlives the one it points to.
    m_model.reset();
    m_source.reset();
    m_ds.reset();
}

// Every change of the data set reaches the model in the order views rely on.
void TestDataSetTableModel::modelStaysConsistent()
{
    // Watches the rest of the test: a signal out of order, or a row count that doesn't match the
    // signals, fails it even where no comparison follows.
    QAbstractItemModelTester tester(m_model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);

    QVERIFY(m_model->setData(m_model->index(1, m_model->columnOf(QStringLiteral("DSOBSAPROCARDFILI"))), "obs"));
    m_ds->moveTo(2);
    m_ds->deleteRecord();
    m_ds->moveTo(0);
    m_ds->deleteRecord();
    m_ds->insert();
    m_ds->fieldByName(QStringLiteral("CDFILIAL"))->setValue("9999");
    m_ds->post();
    m_ds->append();
    m_ds->post();
    // Five records, less two deleted, plus one inserted and one appended, make five again.
    QCOMPARE(m_model->rowCount(), 5);
    m_ds->setFilter(QStringLiteral("IDMARCADO = 'S'"));
    m_ds->setFiltered(true);
    QCOMPARE(m_model->rowCount(), 2);
    m_ds->cancelUpdates();
    // The deletions and insertions are undone while the filter stays on. Record 2, deleted above,
    // is an "S" record and comes back, so two matches become three.
    QCOMPARE(m_model->rowCount(), 3);
    {
        // The filter is dropped and a record deleted while the model hears nothing. When the guard
        // ends it must catch up in one go: five records less one is four.
        host::DisableControls guard(*m_ds);
        m_ds->setFiltered(false);
        m_ds->first();
        m_ds->deleteRecord();
    }
    QCOMPARE(m_model->rowCount(), 4);
    m_ds->close();
    QCOMPARE(m_model->rowCount(), 0);
    m_ds->setData(approvalRows());
    QCOMPARE(m_model->rowCount(), 5);
    // Without a data set there are no fields, so the columns go too, not just the rows.
    m_source->setDataSet(nullptr);
    QCOMPARE(m_model->columnCount(), 0);
}

void TestDataSetTableModel::columnsAndCells()
{
    QStringList headers;
    for (int c = 0; c < m_model->columnCount(); ++c)
        headers << m_model->headerData(c, Qt::Horizontal).toString();
    // DTAPROCARDFILI is missing from the list because init hid it. Fields without a display label
    // show their name.
    QCOMPARE(headers,
             QStringList({"4", "Filial", QStringLiteral("Aprovação da Filial"), "CDSERVFILI", "NMSERVICO",
                          "IDRESTRAPROVCARD", "DSOBSAPROCARDFILI", "VRPEMAXDIFPLAPA"}));

    const int approval = m_model->columnOf(QStringLiteral("DTAPROVACAO"));
    // Row 3 is calculated although the data set stands on record 0, as the record number checked
    // further down confirms.
    QCOMPARE(m_model->index(3, approval).data().toString(), QStringLiteral("11/03/2024 09:00"));
    QCOMPARE(m_model->index(2, approval).data().toString(), QString());
    const int value = m_model->columnOf(QStringLiteral("VRPEMAXDIFPLAPA"));
    QCOMPARE(m_model->index(0, value).data(Qt::EditRole).toDouble(), 1.5);
    // A null value gives an invalid QVariant in the edit role, so it can be told apart from a
    // zero.
    QVERIFY(!m_model->index(2, value).data(Qt::EditRole).isValid());

    // The handler changes the shown text alone. The edit role must still give the raw value, or an
    // editor would write the "<" and ">" back into the field.
    m_ds->fieldByName(QStringLiteral("CDFILIAL"))->setOnGetText([](const host::Field &f) {
        return QStringLiteral("<%1>").arg(f.asString());
    });
    QCOMPARE(m_model->index(4, 1).data().toString(), QStringLiteral("<ab12>"));
    QCOMPARE(m_model->index(4, 1).data(Qt::EditRole).toString(), QStringLiteral("ab12"));
    QCOMPARE(m_ds->recNo(), 0); // reading cells does not move the data set

    QVERIFY(m_model->flags(m_model->index(0, 1)) & Qt::ItemIsEditable);
    QVERIFY(!(m_model->flags(m_model->index(0, approval)) & Qt::ItemIsEditable));
    QVERIFY(!(m_model->flags(m_model->index(0, m_model->columnOf(QStringLiteral("CDSERVFILI")))) & Qt::ItemIsEditable));
}

void TestDataSetTableModel::editingThroughTheModel_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("accepted");
    // A fragment of the expected message, compared with contains, so the field name and other
    // wording around it may vary.
    QTest::addColumn<QString>("refusal");

    QTest::newRow("writable") << "DSOBSAPROCARDFILI" << QVariant("nova") << true << "";
    QTest::newRow("read-only") << "CDSERVFILI" << QVariant("S0009") << false << "cannot be modified";
    QTest::newRow("calculated") << "DTAPROVACAO" << QVariant("x") << false << "cannot be modified";
    // Five characters for a field declared with a size of 4.
    QTest::newRow("too long") << "CDFILIAL" << QVariant("00001") << false << "at most 4 characters";
    QTest::newRow("not a number") << "VRPEMAXDIFPLAPA" << QVariant("x") << false << "cannot take";
}

void TestDataSetTableModel::editingThroughTheModel()
{
    QFETCH(QString, field);
    QFETCH(QVariant, value);
    QFETCH(bool, accepted);
    QFETCH(QString, refusal);

    QSignalSpy failed(m_model.get(), &DataSetTableModel::editFailed);
    QSignalSpy changed(m_model.get(), &QAbstractItemModel::dataChanged);
    // Row 3 is not the current record, so an accepted edit has to move the data set there first.
    const QModelIndex cell = m_model->index(3, m_model->columnOf(field));
    QCOMPARE(m_model->setData(cell, value), accepted);
    // Holds for both outcomes: an accepted value is already posted, and a refused one leaves no
    // half-open edit behind.
    QCOMPARE(m_ds->state(), host::DataSet::State::Browse);
    QCOMPARE(m_ds->changeCount(), accepted ? 1 : 0);
    if (accepted) {
        QCOMPARE(cell.data().toString(), value.toString());
        QCOMPARE(m_ds->recNo(), 3);
        // How often the model signals one edit is left open; it must do so at least once.
        QVERIFY(changed.count() >= 1);
    } else {
        QCOMPARE(failed.count(), 1);
        QVERIFY2(failed.at(0).at(0).toString().contains(refusal), qPrintable(failed.at(0).at(0).toString()));
    }
}

void TestDataSetTableModel::disabledControlsRepaintOnceAtTheEnd()
{
    QSignalSpy reset(m_model.get(), &QAbstractItemModel::modelReset);
    QSignalSpy changed(m_model.get(), &QAbstractItemModel::dataChanged);
    QSignalSpy removed(m_model.get(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy current(m_source.get(), &DataSource::currentChanged);
    {
        host::DisableControls outer(*m_ds);
        // Walks the data set and posts an edit on each record. Without the guard that would give a
        // stream of change and current-record signals.
        for (m_ds->first(); !m_ds->eof(); m_ds->next()) {
            m_ds->edit();
            m_ds->fieldByName(QStringLiteral("IDMARCADO"))->setValue("S");
            m_ds->post();
        }
        {
            host::DisableControls inner(*m_ds);
            m_ds->first();
            m_ds->deleteRecord();
        }
        QCOMPARE(reset.count(), 0);                        // the inner guard does not end the suspension
        // Four records are left, numbered 0 to 3, so row 4 must read as an empty value instead of
        // reaching past the end.
        QCOMPARE(m_model->index(4, 0).data(), QVariant()); // a row the data set no longer has
    }
    // Checked after the outer guard has ended: the edits, the deletion and the moves are not
    // replayed one by one, and the single reset stands for them.
    QCOMPARE(changed.count(), 0);
    QCOMPARE(removed.count(), 0);
    QCOMPARE(current.count(), 0);
    QCOMPARE(reset.count(), 1);
    QCOMPARE(m_model->rowCount(), 4);
    // The first record was deleted, so this is the one that followed it, marked "S" by the loop.
    QCOMPARE(m_model->index(0, 0).data().toString(), QStringLiteral("S"));

    // Shows that signals flow again once both guards are gone.
    m_ds->next();
    QCOMPARE(current.count(), 1);
}

// A reset reads nothing per row: the calc handler runs only for the cells asked for.
void TestDataSetTableModel::largeDataSetIsReadOnDemand()
{
    wire::DataPacket p = approvalRows();
    // Copied out first, because assign replaces the elements of the container the row is taken
    // from.
    const wire::Row row = p.rows[3];
    p.rows.assign(100000, row);
    int calcRuns = 0;
    // Takes the place of the handler from init, so that its runs can be counted.
    m_ds->setOnCalcFields([&](ClientDataSet &ds) {
        ++calcRuns;
        ds.fieldByName(QStringLiteral("DTAPROVACAO"))->setValue(ds.fieldByName(QStringLiteral("CDFILIAL"))->asString());
    });
    QSignalSpy reset(m_model.get(), &QAbstractItemModel::modelReset);
    m_ds->setData(p);
    QCOMPARE(reset.count(), 1);
    QCOMPARE(m_model->rowCount(), 100000);
    QCOMPARE(calcRuns, 0);
    // Asks for a single cell in the last of the 100000 rows. The copied record belongs to branch
    // 0002, and the handler must have run once, for that row.
    QCOMPARE(m_model->index(99999, m_model->columnOf(QStringLiteral("DTAPROVACAO"))).data().toString(),
             QStringLiteral("0002"));
    QCOMPARE(calcRuns, 1);
}

// A plain QCoreApplication is enough here, since models and signals need no window.
QTEST_GUILESS_MAIN(TestDataSetTableModel)
#include "tst_datasettablemodel.moc"
