// The approval rows' rules without the screen: the display fields, when a row may be marked,
// marking all, the tests on marked rows, the pending pairs, the approval stamp and the marked
// rows outside their target.

#include "approval_rows.h"

#include "host/data/client_data_set.h"
#include "host/data/field.h"

#include <QLocale>
#include <QTest>

#include <memory>

using namespace pla07600;
using wire::FieldType;

namespace {

// The rules take the day as an argument, so the results don't depend on the clock. Row 2 has its
// limit on this very day and row 3 the day before, which pins both sides of the comparison.
const QDate kToday(2024, 3, 15);

// Six rows seen on kToday (a Friday):
//  # MARK FIL  SERV   LIMIT       HQ APPROVAL  BRANCH APPROVAL   RESTR CONSPROD
//  0 N    0001 S0001  2024-03-20  -            -                 S     001
//  1 S    0001 S0002  2024-03-20  -            2024-03-10 14:32  N     001
//  2 S    0002 S0001  2024-03-15  -            -                 N     001
//  3 N    0002 S0003  2024-03-14  -            -                 S     001
//  4 N    0003 S0001  2024-03-20  2024-03-12   -                 N     001
//  5 S    0001 S0004  -           -            -                 N     001
std::unique_ptr<host::ClientDataSet> approvalRows()
{
    // Builds the fixture in three steps: the fields and the calculation handler, a packet
    // described from those fields, then the data. Each call returns a new set, so marks and stamps
    // made by one test don't reach another.
    auto ds = std::make_unique<host::ClientDataSet>();
    ds->addField(QStringLiteral("IDMARCADO"), FieldType::FixedString, 1);
    ds->addField(QStringLiteral("CDFILIAL"), FieldType::String, 4);
    ds->addField(QStringLiteral("CDSERVFILI"), FieldType::String, 5);
    ds->addField(QStringLiteral("DTLIMAPROVFILI"), FieldType::DateTime);
    ds->addField(QStringLiteral("DTAPROCARDMATR"), FieldType::DateTime);
    ds->addField(QStringLiteral("DTAPROCARDFILI"), FieldType::DateTime);
    ds->addField(QStringLiteral("IDRESTRAPROVCARD"), FieldType::String, 1);
    ds->addField(QStringLiteral("IDCONSPROD"), FieldType::String, 3);
    ds->addField(QStringLiteral("CDOPERAPROCARDFILI"), FieldType::String, 12);
    ds->addField(QStringLiteral("NMOPERADOR"), FieldType::String, 40);
    ds->addCalculatedField(QStringLiteral("DTLIMITE"), FieldType::String, 20);
    ds->addCalculatedField(QStringLiteral("DTAPROVACAO"), FieldType::String, 100);
    // Set before the data goes in, so the calculated texts come from the rules under test and not
    // from the packet.
    ds->setOnCalcFields([](host::ClientDataSet &rows) { ApprovalRows::calcFields(rows); });

    wire::DataPacket p;
    // The order of these names must be the order of the values in the row lambda below. DTLIMITE
    // and DTAPROVACAO are left out because calcFields fills them.
    for (const char *name : {"IDMARCADO", "CDFILIAL", "CDSERVFILI", "DTLIMAPROVFILI", "DTAPROCARDMATR",
                             "DTAPROCARDFILI", "IDRESTRAPROVCARD", "IDCONSPROD", "CDOPERAPROCARDFILI", "NMOPERADOR"}) {
        // Type and size are read back from the data set, so the packet can't drift from the fields
        // declared above.
        const host::Field *f = ds->fieldByName(QString::fromLatin1(name));
        p.fields.push_back({f->name(), f->type(), f->size(), 0});
    }
    // A valid date with a null QTime gives midnight, so a limit carries no time of day of its own.
    const QDateTime limit(QDate(2024, 3, 20), QTime());
    const QDateTime approved(QDate(2024, 3, 10), QTime(14, 32));
    const wire::Value none;
    // The operator's code and name are filled only when the branch approval date is, so row 1
    // alone has ANA.
    const auto row = [&](const char *mark, const char *filial, const char *servico, const wire::Value &lim,
                         const wire::Value &matr, const wire::Value &fili, const char *restr) {
        p.rows.push_back({QString::fromLatin1(mark), QString::fromLatin1(filial), QString::fromLatin1(servico), lim,
                          matr, fili, QString::fromLatin1(restr), QStringLiteral("001"),
                          fili.isNull() ? none : wire::Value(QStringLiteral("ANA")),
                          fili.isNull() ? none : wire::Value(QStringLiteral("Ana Lima"))});
    };
    row("N", "0001", "S0001", limit, none, none, "S");
    row("S", "0001", "S0002", limit, none, approved, "N");
    row("S", "0002", "S0001", QDateTime(kToday, QTime()), none, none, "N");
    row("N", "0002", "S0003", QDateTime(QDate(2024, 3, 14), QTime()), none, none, "S");
    row("N", "0003", "S0001", limit, QDateTime(QDate(2024, 3, 12), QTime()), none, "N");
    row("S", "0001", "S0004", none, none, none, "N");
    ds->setData(p);
    return ds;
}

QString text(host::ClientDataSet &ds, int row, const char *field)
{
    // Moves the cursor and leaves it on the row read. Tests that check the cursor must do so
    // before calling this.
    ds.moveTo(row);
    return ds.fieldByName(QString::fromLatin1(field))->asString();
}

QString marks(host::ClientDataSet &ds)
{
    // Leaves the cursor on the last row, which markAll relies on when it toggles a mark.
    QString out;
    for (int i = 0; i < ds.recordCount(); ++i)
        out += text(ds, i, "IDMARCADO");
    return out;
}

void setMarks(host::ClientDataSet &ds, const QString &flags)
{
    // Sets one mark for each character, from row 0; rows beyond the end of flags keep theirs.
    // Every mark is edited and posted, so the set counts as changed afterwards, and the cursor
    // stays on the last row written.
    for (int i = 0; i < flags.size(); ++i) {
        ds.moveTo(i);
        ds.edit();
        ds.fieldByName(QStringLiteral("IDMARCADO"))->setValue(QString(flags.at(i)));
        ds.post();
    }
}

} // namespace

// ApprovalRows works on the caller's data set and not on a snapshot: several tests build it once,
// change the marks through setMarks and expect the same object to see them. Methods that walk the
// rows are expected to put the cursor back, which is why tests park it on a chosen row first and
// compare recNo afterwards.
class TestApprovalRows : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The expected texts hold Portuguese weekday names and day-first dates, so the locale is fixed
    // and not taken from the machine.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil)); }
    void displayFields();
    void markRules_data();
    void markRules();
    void markAll();
    void marksAgainAfterAReload();
    void markedTests();
    void pendingPairs_data();
    void pendingPairs();
    void markedBranches_data();
    void markedBranches();
    void stampApproval();
    void outsideTarget();
    void changedAfterApproval();
};

void TestApprovalRows::displayFields()
{
    auto ds = approvalRows();
    // 20 March 2024 is a Wednesday, hence "Qua". A row without the date gives an empty text, as
    // rows 0 and 5 show below.
    QCOMPARE(text(*ds, 0, "DTLIMITE"), QStringLiteral("20/03/2024 Qua"));
    QCOMPARE(text(*ds, 0, "DTAPROVACAO"), QString());
    QCOMPARE(text(*ds, 1, "DTAPROVACAO"), QStringLiteral("10/03/2024 Dom 14:32 Ana Lima"));
    QCOMPARE(text(*ds, 5, "DTLIMITE"), QString());
}

void TestApprovalRows::markRules_data()
{
    // The row number points into the fixture table above. An empty problem means that the mark may
    // be changed.
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("problem");
    QTest::addColumn<bool>("asksRestrictions");
    QTest::addColumn<bool>("observationReadOnly");
    QTest::addColumn<QString>("situation");

    QTest::newRow("open, restricted branch") << 0 << QString() << true << false << QString();
    // taking a mark off never asks the server
    QTest::newRow("marked") << 1 << QString() << false << false << QString();
    // The limit day itself still counts as open: 15/03 passes on 15/03.
    QTest::newRow("limit today") << 2 << QString() << false << false << QString();
    // markAsksRestrictions takes no date and is true here although the limit has passed, so
    // markProblem has to be checked as well.
    QTest::newRow("limit passed") << 3 << "DATA_LIMITE" << true << true << QStringLiteral("Prazo vencido");
    QTest::newRow("approved by headquarters")
        << 4 << "CARD_APROV" << false << true << QStringLiteral("Aprovado pela matriz");
    // A missing limit blocks marking like a passed one and makes the observation read-only, but
    // the situation stays empty because there is no date that has expired.
    QTest::newRow("no limit") << 5 << "DATA_LIMITE" << false << true << QString();
}

void TestApprovalRows::markRules()
{
    QFETCH(int, row);
    auto ds = approvalRows();
    ds->moveTo(row);
    const ApprovalRows rows(*ds);
    QTEST(rows.markProblem(kToday), "problem");
    QTEST(rows.markAsksRestrictions(), "asksRestrictions");
    QTEST(rows.observationReadOnly(kToday), "observationReadOnly");
    QTEST(ApprovalRows::situationOf(*ds, kToday), "situation");
}

void TestApprovalRows::marksAgainAfterAReload()
{
    auto before = approvalRows();
    setMarks(*before, QStringLiteral("NSSNNS"));
    const QSet<QString> marked = ApprovalRows(*before).markedMenus();
    // The key is branch and service joined without a separator, so row 1 gives "0001S0002". It
    // doesn't depend on row numbers, which may differ after a reload.
    QCOMPARE(marked, (QSet<QString>{"0001S0002", "0002S0001", "0001S0004"}));

    // the reloaded rows, with the menu of 0003 marked before and approved by headquarters since
    auto reloaded = approvalRows();
    // The fixture comes with rows 1, 2 and 5 marked. Without clearing them the final comparison
    // would pass even if markAgain did nothing.
    setMarks(*reloaded, QStringLiteral("NNNNNN"));
    reloaded->moveTo(3);
    // Two keys must have no effect: 0003S0001 is row 4, which headquarters approved, and 0009S0001
    // matches no row at all.
    ApprovalRows(*reloaded).markAgain(marked + QSet<QString>{"0003S0001", "0009S0001"});
    QCOMPARE(reloaded->recNo(), 3);
    QCOMPARE(marks(*reloaded), QStringLiteral("NSSNNS"));
}

void TestApprovalRows::markAll()
{
    auto ds = approvalRows();
    ApprovalRows rows(*ds);
    // Row 2 is a current row whose limit allows marking all, and gives the cursor a place to be
    // checked against.
    ds->moveTo(2);
    QVERIFY(rows.canMarkAll(kToday));
    // Marks five of the six rows. Row 3 is included although its limit has passed, since only the
    // current row's limit is looked at, and by canMarkAll, not here.
    rows.markAll(QStringLiteral("S"));
    QCOMPARE(ds->recNo(), 2);
    QCOMPARE(marks(*ds), QStringLiteral("SSSSNS")); // headquarters' approval keeps its mark
    rows.markAll(QStringLiteral("N"));
    QCOMPARE(marks(*ds), QStringLiteral("NNNNNN"));
    // The toggle lands on row 5 because marks() just above left the cursor there.
    rows.toggleMark();
    QCOMPARE(ds->state(), host::DataSet::State::Browse); // a mark is posted at once
    QCOMPARE(marks(*ds), QStringLiteral("NNNNNS"));

    ds->moveTo(3); // the current row's limit decides
    QVERIFY(!rows.canMarkAll(kToday));
    ds->moveTo(0);
    // Row 0 has its limit on 20/03, so the same row that is open on kToday refuses a day after the
    // limit.
    QVERIFY(!rows.canMarkAll(QDate(2024, 3, 21)));
    // A data set without fields or rows must answer "no" to marking and "yes" to read-only, not
    // fail on a missing field.
    host::ClientDataSet empty;
    QVERIFY(!ApprovalRows(empty).canMarkAll(kToday));
    QVERIFY(ApprovalRows(empty).observationReadOnly(kToday));
}

void TestApprovalRows::markedTests()
{
    auto ds = approvalRows();
    ApprovalRows rows(*ds);
    // The fixture marks row 1, approved by the branch, and rows 2 and 5, not approved, so both
    // approval tests hold at once. None of the three has a restriction, and freshly set data
    // counts as unchanged.
    QVERIFY(rows.anyMarked());
    QVERIFY(rows.anyMarkedApproved());
    QVERIFY(rows.anyMarkedNotApproved());
    QVERIFY(!rows.anyMarkedWithRestriction());
    QVERIFY(!rows.hasChanges());

    // Row 0 alone is restricted and not approved; row 1, marked next, is the opposite case.
    setMarks(*ds, QStringLiteral("SNNNNN"));
    QVERIFY(rows.hasChanges());
    QVERIFY(rows.anyMarkedWithRestriction());
    QVERIFY(!rows.anyMarkedApproved());
    setMarks(*ds, QStringLiteral("NSNNNN"));
    QVERIFY(rows.anyMarkedApproved());
    QVERIFY(!rows.anyMarkedNotApproved());
    setMarks(*ds, QStringLiteral("NNNNNN"));
    QVERIFY(!rows.anyMarked());

    // the tests read a copy: the cursor, a filter and an edit in progress stay as they are
    ds->setFilter(QStringLiteral("CDFILIAL = '0002'"));
    // The filter leaves rows 2 and 3, so moveTo(1) is row 3 of the fixture.
    ds->setFiltered(true);
    ds->moveTo(1);
    ds->edit();
    ds->fieldByName(QStringLiteral("IDMARCADO"))->setValue(QStringLiteral("S"));
    // Every posted mark is "N" by now. The "S" typed into the open edit doesn't count until it is
    // posted.
    QVERIFY(!rows.anyMarked());
    QCOMPARE(ds->recNo(), 1);
    QCOMPARE(ds->state(), host::DataSet::State::Edit);
    QCOMPARE(ds->recordCount(), 2);
    host::ClientDataSet closed;
    QVERIFY(!ApprovalRows(closed).anyMarked());
    QVERIFY(!ApprovalRows(closed).hasChanges());
}

void TestApprovalRows::pendingPairs_data()
{
    QTest::addColumn<QString>("marks");
    // Row whose IDCONSPROD is overwritten before the call, or -1 to leave the fixture as it is.
    QTest::addColumn<int>("noConsProdRow");
    QTest::addColumn<QString>("pairs");
    QTest::addColumn<bool>("consProdMissing");

    // Rows 1, 2 and 5 are marked. Row 1 already has its branch approval and drops out, which
    // leaves 0002S0001 and 0001S0004.
    QTest::newRow("fixture") << "NSSNNS" << -1 << "_0002S0001_0001S0004_" << false;
    QTest::newRow("approved rows only") << "NSNNNN" << -1 << "_" << false;
    QTest::newRow("none marked") << "NNNNNN" << -1 << "_" << false;
    // One marked row without consumption is enough to set the flag for the whole call.
    QTest::newRow("marked row without consumption") << "NSSNNS" << 2 << QString() << true;
    // Row 0 lacks consumption too, but it isn't marked, so it neither sets the flag nor changes
    // the pairs.
    QTest::newRow("unmarked row without consumption") << "NSSNNS" << 0 << "_0002S0001_0001S0004_" << false;
}

void TestApprovalRows::pendingPairs()
{
    QFETCH(QString, marks);
    QFETCH(int, noConsProdRow);
    auto ds = approvalRows();
    setMarks(*ds, marks);
    if (noConsProdRow >= 0) {
        ds->moveTo(noConsProdRow);
        ds->edit();
        // "XXX" is the value that pendingPairs takes as consumption missing.
        ds->fieldByName(QStringLiteral("IDCONSPROD"))->setValue(QStringLiteral("XXX"));
        ds->post();
    }
    ds->moveTo(3);
    const ApprovalRows::PendingPairs pending = ApprovalRows(*ds).pendingPairs();
    QCOMPARE(ds->recNo(), 3);
    QTEST(pending.consProdMissing, "consProdMissing");
    // With the flag set the pairs carry no meaning, so they are not compared.
    if (!pending.consProdMissing)
        QTEST(pending.pairs, "pairs");
}

void TestApprovalRows::markedBranches_data()
{
    QTest::addColumn<QString>("marks");
    QTest::addColumn<QString>("branches");

    QTest::newRow("none") << "NNNNNN"
                          << "_";
    // Rows 0 and 1 are neighbours of the same branch and give one entry.
    QTest::newRow("one branch, two rows") << "SSNNNN"
                                          << "_0001_";
    // a branch comes again after another branch's run
    QTest::newRow("runs") << "SNSNNS"
                          << "_0001_0002_0001_";
    // Only marked rows count for a run: rows 2 to 4 belong to other branches but are unmarked, so
    // rows 0 and 5 still join into one entry.
    QTest::newRow("unmarked rows between a branch's") << "SNNNNS"
                                                      << "_0001_";
}

void TestApprovalRows::markedBranches()
{
    QFETCH(QString, marks);
    auto ds = approvalRows();
    setMarks(*ds, marks);
    QTEST(ApprovalRows(*ds).markedBranches(), "branches");
}

void TestApprovalRows::stampApproval()
{
    auto ds = approvalRows();
    // Row 4 is not marked, so the cursor check also shows that the current row plays no part in
    // what is stamped.
    ds->moveTo(4);
    const QDateTime now(QDate(2024, 3, 15), QTime(10, 5));
    ApprovalRows(*ds).stampApproval(now, QStringLiteral("JOAO"), QStringLiteral("João"));
    QCOMPARE(ds->recNo(), 4);
    // Moves the cursor like text(), so recNo is compared before its first use.
    const auto approvedAt = [&](int row) {
        ds->moveTo(row);
        return ds->fieldByName(QStringLiteral("DTAPROCARDFILI"))->asDateTime();
    };
    QCOMPARE(approvedAt(2), now);
    QCOMPARE(text(*ds, 2, "CDOPERAPROCARDFILI"), QStringLiteral("JOAO"));
    QCOMPARE(text(*ds, 5, "NMOPERADOR"), QStringLiteral("João"));
    // an approval made earlier keeps its date and operator; unmarked rows stay unstamped
    QCOMPARE(approvedAt(1), QDateTime(QDate(2024, 3, 10), QTime(14, 32)));
    QCOMPARE(text(*ds, 1, "CDOPERAPROCARDFILI"), QStringLiteral("ANA"));
    // Row 0 is unmarked and keeps its empty approval date.
    QVERIFY(!approvedAt(0).isValid());
}

void TestApprovalRows::outsideTarget()
{
    auto ds = approvalRows();
    // One cost row for each menu: the allowed deviation up and down, and the actual difference.
    // Both limits are positive, and the lower one is applied with its sign turned: 25 is above 10
    // and -12 is below -10, so both are outside, while 5 is inside.
    host::ClientDataSet costs;
    costs.addField(QStringLiteral("CDFILIAL"), FieldType::String, 4);
    costs.addField(QStringLiteral("CDSERVFILI"), FieldType::String, 5);
    costs.addField(QStringLiteral("VRPEMAXDIFPLAPA"), FieldType::Float);
    costs.addField(QStringLiteral("VRPEMINDIFPLAPA"), FieldType::Float);
    costs.addField(QStringLiteral("DIFECUSTO"), FieldType::Float);
    wire::DataPacket p;
    for (const QString &name :
         {QStringLiteral("CDFILIAL"), QStringLiteral("CDSERVFILI"), QStringLiteral("VRPEMAXDIFPLAPA"),
          QStringLiteral("VRPEMINDIFPLAPA"), QStringLiteral("DIFECUSTO")}) {
        const host::Field *f = costs.fieldByName(name);
        p.fields.push_back({f->name(), f->type(), f->size(), 0});
    }
    p.rows = {
        {"0001", "S0001", 10.0, 10.0, 25.0},  // outside, not marked
        {"0002", "s0001", 10.0, 10.0, -12.0}, // outside, marked (the key is found ignoring case)
        {"0001", "S0004", 10.0, 10.0, 5.0},   // inside, marked
    };
    costs.setData(p);
    costs.moveTo(0);
    // outsideTarget judges the current row of the costs, hence the moves before each call.
    QVERIFY(ApprovalRows::outsideTarget(costs));
    costs.moveTo(2);
    QVERIFY(!ApprovalRows::outsideTarget(costs));

    ApprovalRows rows(*ds);
    // The names come from the approval rows, so "S0001" is expected although the costs hold
    // "s0001". Row 1 is marked too but has no cost row, and is not reported.
    QCOMPARE(rows.markedOutsideTarget(costs), QStringList{"0002/S0001"});
    // Returns what it removed, the same list as the query before it, and deletes those rows from
    // the approval set: six become five.
    QCOMPARE(rows.removeMarkedOutsideTarget(costs), QStringList{"0002/S0001"});
    QCOMPARE(ds->recordCount(), 5);
    QVERIFY(!ds->locate(QStringLiteral("CDFILIAL;CDSERVFILI"), {QStringLiteral("0002"), QStringLiteral("S0001")}));
    QCOMPARE(rows.markedOutsideTarget(costs), QStringList());
}

void TestApprovalRows::changedAfterApproval()
{
    // both marked and approved by ANA on 10/03; the first changed since, the second not
    host::ClientDataSet ds;
    // Unlike the shared fixture, this set has no DTAPROCARDMATR or IDRESTRAPROVCARD and adds
    // IDALTAPOSAPROV and DSALTERACAO. The rules called here must cope with either set of fields.
    for (const char *name :
         {"IDMARCADO", "CDFILIAL", "CDSERVFILI", "IDCONSPROD", "IDALTAPOSAPROV", "CDOPERAPROCARDFILI", "NMOPERADOR"})
        ds.addField(QString::fromLatin1(name), FieldType::String, 12);
    ds.addField(QStringLiteral("DTAPROCARDFILI"), FieldType::DateTime);
    ds.addCalculatedField(QStringLiteral("DTLIMITE"), FieldType::String, 20);
    ds.addCalculatedField(QStringLiteral("DTAPROVACAO"), FieldType::String, 100);
    ds.addCalculatedField(QStringLiteral("DSALTERACAO"), FieldType::String, 30);
    ds.addField(QStringLiteral("DTLIMAPROVFILI"), FieldType::DateTime);
    ds.setOnCalcFields([](host::ClientDataSet &rows) { ApprovalRows::calcFields(rows); });
    wire::DataPacket p;
    for (const char *name : {"IDMARCADO", "CDFILIAL", "CDSERVFILI", "IDCONSPROD", "IDALTAPOSAPROV",
                             "CDOPERAPROCARDFILI", "NMOPERADOR", "DTAPROCARDFILI", "DTLIMAPROVFILI"}) {
        const host::Field *f = ds.fieldByName(QString::fromLatin1(name));
        p.fields.push_back({f->name(), f->type(), f->size(), 0});
    }
    const QDateTime approved(QDate(2024, 3, 10), QTime(14, 32));
    const QDateTime limit(QDate(2024, 3, 20), QTime());
    // The flag also picks the service: "S" gives the changed menu S0001 and "N" the unchanged
    // S0002.
    for (const char *changed : {"S", "N"})
        p.rows.push_back({QStringLiteral("S"), QStringLiteral("0001"),
                          QString::fromLatin1(changed[0] == 'S' ? "S0001" : "S0002"), QStringLiteral("001"),
                          QString::fromLatin1(changed), QStringLiteral("ANA"), QStringLiteral("Ana Lima"), approved,
                          limit});
    ds.setData(p);

    QCOMPARE(text(ds, 0, "DSALTERACAO"), QStringLiteral("Alterado após aprovação"));
    QCOMPARE(text(ds, 1, "DSALTERACAO"), QString());
    // the changed one is pending, and approved all the same for the confirmation's question
    QCOMPARE(ApprovalRows(ds).pendingPairs().pairs, QStringLiteral("_0001S0001_"));
    setMarks(ds, QStringLiteral("SN"));
    QVERIFY(ApprovalRows(ds).anyMarkedApproved());
    QCOMPARE(ApprovalRows(ds).pendingPairs().pairs, QStringLiteral("_0001S0001_"));
    // Both rows are marked again, so S0002 keeps its approval because it is unchanged and not
    // because it was left unmarked.
    setMarks(ds, QStringLiteral("SS"));
    const QDateTime now(kToday, QTime(9, 0));
    // A change after approval reopens the row for stamping: S0001 takes the new date and operator,
    // while S0002 stays with ANA on 10/03 at 14:32.
    ApprovalRows(ds).stampApproval(now, QStringLiteral("JOAO"), QStringLiteral("João"));
    ds.moveTo(0);
    QCOMPARE(ds.fieldByName(QStringLiteral("DTAPROCARDFILI"))->asDateTime(), now);
    QCOMPARE(text(ds, 0, "CDOPERAPROCARDFILI"), QStringLiteral("JOAO"));
    ds.moveTo(1);
    QCOMPARE(ds.fieldByName(QStringLiteral("DTAPROCARDFILI"))->asDateTime(), approved);
    QCOMPARE(text(ds, 1, "CDOPERAPROCARDFILI"), QStringLiteral("ANA"));
}

QTEST_GUILESS_MAIN(TestApprovalRows)
#include "tst_approval_rows.moc"
