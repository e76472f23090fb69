// The approval-log report's query parameters without the report screen: each parameter from
// the criteria and from the approval screen's context, and only those the report holds.

#include "log_params.h"

#include "host/report/report_params.h"

#include <QTest>

using namespace pla07600;
using host::report::ReportParams;

namespace {

// Fills a LogParams by hand, applies it to a ReportParams and reads the parameters back by name.
// This list is used twice: the parameter set is created from it, and the closing loop walks it to
// see that each name received a value. A second test applies the criteria to smaller sets, where
// names the criteria don't know stay unset and missing ones are not added.
const QStringList kAll = {
    QStringLiteral("L_SERVICO1"),    QStringLiteral("L_SERVICO2"),      QStringLiteral("P_CDSERVFILI"),
    QStringLiteral("P_CDFILIAL"),    QStringLiteral("P_DTMESAPROVLOG"), QStringLiteral("P_CARDAPROV"),
    QStringLiteral("P_NRCONSPLAN"),  QStringLiteral("P_DTINICIAL"),     QStringLiteral("P_DTFINAL"),
    QStringLiteral("P_CDTIPOCUSTO"), QStringLiteral("P_DTMESINICIAL"),  QStringLiteral("P_DSCARDAPROV")};

QVariant valueOf(ReportParams &params, const char *name)
{
    return params.ParamByName(QString::fromLatin1(name)).value();
}

} // namespace

class TestLogParams : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void values_data();
    void values();
    void onlyThoseHeld();
};

void TestLogParams::values_data()
{
    QTest::addColumn<bool>("allServices");
    QTest::addColumn<bool>("approvedOnly");
    QTest::addColumn<bool>("approvalOpen");
    QTest::addColumn<QString>("serviceList");
    QTest::addColumn<QString>("cardAprov");
    QTest::addColumn<QString>("plan");
    QTest::addColumn<QString>("costType");

    // The service list and the approved-only flag vary separately across the rows: "T" in the
    // service parameters comes from allServices, "T" in P_CARDAPROV from approvedOnly being false.
    QTest::newRow("picked services, approved only") << false << true << true << "_000100001_"
                                                    << "S"
                                                    << "0000000042"
                                                    << "03";
    // "Todos" sends "T" for the lists while P_CDSERVFILI keeps the list as it stands
    QTest::newRow("all services") << true << false << true << "T"
                                  << "T"
                                  << "0000000042"
                                  << "03";
    // Plan and cost type come only from the approval screen's context, so without it both are
    // expected to read as empty text.
    QTest::newRow("approval screen closed") << false << false << false << "_000100001_"
                                            << "T" << QString() << QString();
}

void TestLogParams::values()
{
    QFETCH(bool, allServices);
    QFETCH(bool, approvedOnly);
    QFETCH(bool, approvalOpen);
    LogParams log;
    log.allServices = allServices;
    log.services = QStringLiteral("_000100001_");
    log.branch = QStringLiteral("0001");
    // The month is given as its first day at midnight. The period parameters are worked out from
    // it: 1 to 29 February 2024, and 1 March 2023 as the start eleven months earlier.
    log.month = QDateTime(QDate(2024, 2, 1), QTime(0, 0));
    log.approvedOnly = approvedOnly;
    // Left unset when the approval screen is closed, which is how apply learns that there is no
    // plan or cost type to send.
    if (approvalOpen)
        log.approval = ApprovalContext{QStringLiteral("03"), QStringLiteral("0000000042"), QDate(2024, 2, 1)};
    ReportParams params(kAll);
    log.apply(params);

    QTEST(valueOf(params, "L_SERVICO1").toString(), "serviceList");
    QTEST(valueOf(params, "L_SERVICO2").toString(), "serviceList");
    QCOMPARE(valueOf(params, "P_CDSERVFILI").toString(), QStringLiteral("_000100001_"));
    QCOMPARE(valueOf(params, "P_CDFILIAL").toString(), QStringLiteral("0001"));
    QCOMPARE(valueOf(params, "P_DTMESAPROVLOG").toDate(), QDate(2024, 2, 1));
    QTEST(valueOf(params, "P_CARDAPROV").toString(), "cardAprov");
    // The same flag goes out twice, as a code in P_CARDAPROV ("S" or "T") and as a readable word
    // here.
    QCOMPARE(valueOf(params, "P_DSCARDAPROV").toString(),
             approvedOnly ? QStringLiteral("Sim") : QStringLiteral("Todos"));
    QTEST(valueOf(params, "P_NRCONSPLAN").toString(), "plan");
    QCOMPARE(valueOf(params, "P_DTINICIAL").toDateTime().date(), QDate(2024, 2, 1));
    QCOMPARE(valueOf(params, "P_DTFINAL").toDateTime().date(), QDate(2024, 2, 29));     // leap year
    QCOMPARE(valueOf(params, "P_DTMESINICIAL").toDateTime().date(), QDate(2023, 3, 1)); // twelve months with 02/2024
    QTEST(valueOf(params, "P_CDTIPOCUSTO").toString(), "costType");
    // Reading as empty text is not enough: with the approval screen closed, the plan and cost type
    // must still have been set, or isSet fails here.
    for (const QString &name : kAll)
        QVERIFY2(params.find(name)->isSet(), qPrintable(name));
}

void TestLogParams::onlyThoseHeld()
{
    LogParams log;
    log.branch = QStringLiteral("0002");
    // One name that the criteria fill and one they don't know; the unknown one must neither fail
    // nor be given a value.
    ReportParams params({QStringLiteral("P_CDFILIAL"), QStringLiteral("P_OUTRO")});
    log.apply(params);
    QCOMPARE(valueOf(params, "P_CDFILIAL").toString(), QStringLiteral("0002"));
    QVERIFY(!params.find(QStringLiteral("P_OUTRO"))->isSet());
    ReportParams none;
    log.apply(none); // a report without parameters takes none
    QCOMPARE(none.count(), 0);
}

QTEST_GUILESS_MAIN(TestLogParams)
#include "tst_log_params.moc"
