// Additions beside the approval flow: the summary line of the marked menus under the grid.

#include "approval_screen_test.h"

#include "host/data/client_data_set.h"
#include "host/data/data_source.h"
#include "wire/packet.h"

#include <QHeaderView>
#include <QLabel>

using namespace pla07600;

class TestPla07600Additions : public ApprovalScreenTest {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QString failed;
        QVERIFY2(setUpCompany(failed), qPrintable(failed));
    }
    void init() { setUpScreenContext(); }
    void cleanup() { QVERIFY(tearDownScreenContext()); }

    void summaryFollowsTheMarks();

private:
    static void clickMarkTitle(TfrmAprovCardFil *f)
    {
        QHeaderView *header = f->dbgDados->horizontalHeader();
        const int c = f->dbgDados->columnOf(QStringLiteral("IDMARCADO"));
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(c) + header->sectionSize(c) / 2, header->height() / 2));
    }
    static void setMark(TfrmAprovCardFil *f, int row, const char *mark)
    {
        host::ClientDataSet *ds = f->cdsAprovCardFil;
        ds->moveTo(row);
        ds->edit();
        ds->fieldByName(QStringLiteral("IDMARCADO"))->setValue(QString::fromLatin1(mark));
        ds->post();
    }
    static QString line(int marked, int hq, int past, const QString &outside, const QString &restricted, int due)
    {
        return QStringLiteral("Marcados: %1 · aprovados pela matriz: %2 · data limite vencida: %3 · fora da meta: %4"
                              " · restrição contratual: %5 · vencem em até 3 dias: %6")
            .arg(marked).arg(hq).arg(past).arg(outside, restricted).arg(due);
    }
};

void TestPla07600Additions::summaryFollowsTheMarks()
{
    // month N: 0001/00001 open, 0001/00004 approved by headquarters, 0001/00005 on its limit
    // day, 0002/00001 past it, 0004/00001 breaking its restriction, 0004/00002 within it
    TfrmAprovCardFil *f = open();
    QVERIFY(f);
    load(f, nextMonth());
    QCOMPARE(f->lblResumo->text(), line(0, 0, 0, "não calculado", "0", 1));

    // the mark-all click marks without judging; one call judges the month's restrictions
    f->cdsAprovCardFil->moveTo(0);
    clickMarkTitle(f);
    QCOMPARE(f->lblResumo->text(), line(5, 0, 1, "não calculado", "1", 1));
    QCOMPARE(shown(), QStringList());

    // one row at a time: the row past its limit, then the restricted one, taken off
    setMark(f, 3, "N");
    QCOMPARE(f->lblResumo->text(), line(4, 0, 0, "não calculado", "1", 1));
    setMark(f, 4, "N");
    QCOMPARE(f->lblResumo->text(), line(3, 0, 0, "não calculado", "0", 1));
    // a mark arriving on a row approved by headquarters counts as such
    setMark(f, 1, "S");
    QCOMPARE(f->lblResumo->text(), line(4, 1, 0, "não calculado", "0", 1));

    // a cost calculation of some of the rows: the others stay "não calculado"
    using wire::FieldType;
    wire::DataPacket costs;
    costs.fields = {{QStringLiteral("CDFILIAL"), FieldType::String, 4},      {QStringLiteral("CDSERVFILI"), FieldType::String, 5},
                    {QStringLiteral("VRPEMAXDIFPLAPA"), FieldType::Float, 0}, {QStringLiteral("VRPEMINDIFPLAPA"), FieldType::Float, 0},
                    {QStringLiteral("DTMESCARD"), FieldType::DateTime, 0},    {QStringLiteral("VRCUSTPRODMAT"), FieldType::Float, 0},
                    {QStringLiteral("VRCUSTPADR"), FieldType::Float, 0},      {QStringLiteral("DIFECUSTO"), FieldType::Float, 0}};
    const QDateTime month = nextMonth().startOfDay();
    costs.rows.push_back({wire::Value(QStringLiteral("0001")), wire::Value(QStringLiteral("00001")), wire::Value(5.0),
                          wire::Value(3.0), wire::Value(month), wire::Value(11.0), wire::Value(10.0), wire::Value(10.0)});
    costs.rows.push_back({wire::Value(QStringLiteral("0001")), wire::Value(QStringLiteral("00005")), wire::Value(5.0),
                          wire::Value(3.0), wire::Value(month), wire::Value(10.1), wire::Value(10.0), wire::Value(1.0)});
    f->cdsCustoMedio->setData(costs);
    QCOMPARE(f->lblResumo->text(), line(4, 1, 0, "1 (2 não calculado)", "0", 1));

    // undone changes count again from the rows
    f->cdsAprovCardFil->cancelUpdates();
    QCOMPARE(f->lblResumo->text(), line(0, 0, 0, "0", "0", 1));
    // a reload starts over, without a calculation of its own
    focus(f->cbbTipoCust);
    QCOMPARE(f->lblResumo->text(), QString());
    focus(f->dbgDados);
    QCOMPARE(f->lblResumo->text(), line(0, 0, 0, "0", "0", 1));
}

QTEST_MAIN(TestPla07600Additions)
#include "tst_pla07600_additions.moc"
