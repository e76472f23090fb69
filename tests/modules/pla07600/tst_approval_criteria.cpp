// The approval screen's criteria rules without the screen: the branch list parameter in each
// of its forms, the checks, the picked-branch list cut and the month format.

#include "approval_criteria.h"

#include <QTest>

using namespace pla07600;

// Each _data function fills a table of inputs and expected results, and the test of the same name
// runs once for each row. Nothing is shared between rows: the criteria are built afresh from the
// fetched columns.
class TestApprovalCriteria : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void branchParam_data();
    void branchParam();
    void checks_data();
    void checks();
    void wholeCodeList_data();
    void wholeCodeList();
    void monthFormat_data();
    void monthFormat();
};

void TestApprovalCriteria::branchParam_data()
{
    QTest::addColumn<bool>("branchMode");
    QTest::addColumn<QString>("group");
    QTest::addColumn<bool>("allBranches");
    QTest::addColumn<bool>("needsGroup");
    QTest::addColumn<QString>("param");

    QTest::newRow("all, no group") << false << QString() << true << false << "T";
    // A group of blanks counts as no group, so it neither asks for the group's branches nor
    // narrows "T".
    QTest::newRow("all, blank group") << false << "   " << true << false << "T";
    // The one case that needs the group's branches: all branches, a group given and branch mode
    // off. The list handed to branchParam is then joined as "_0001_0002_".
    QTest::newRow("all of a group") << false << "G1" << true << true << "_0001_0002_";
    QTest::newRow("picked list") << false << QString() << false << false << "_0003_0004_";
    QTest::newRow("picked list, group given") << false << "G1" << false << false << "_0003_0004_";
    // branch mode wins over every choice
    QTest::newRow("branch mode") << true << QString() << true << false << "_0009_";
    QTest::newRow("branch mode, group and list") << true << "G1" << false << false << "_0009_";
}

void TestApprovalCriteria::branchParam()
{
    QFETCH(bool, branchMode);
    QFETCH(QString, group);
    QFETCH(bool, allBranches);
    ApprovalCriteria c;
    c.branchMode = branchMode;
    // The processing branch 0009, the picked 0003 and 0004 and the group's 0001 and 0002 are all
    // different, so the result shows which source was used.
    c.processingBranch = QStringLiteral("0009");
    c.group = group;
    c.allBranches = allBranches;
    c.pickedBranches = QStringLiteral("_0003_0004_");
    QTEST(c.needsGroupBranches(), "needsGroup");
    // The group's branches are passed in every row, even where needsGroupBranches is false, which
    // proves that they are ignored there.
    QTEST(c.branchParam({QStringLiteral("0001"), QStringLiteral("0002")}), "param");
}

void TestApprovalCriteria::checks_data()
{
    QTest::addColumn<bool>("allBranches");
    QTest::addColumn<QString>("picked");
    QTest::addColumn<bool>("allServices");
    QTest::addColumn<QString>("services");
    QTest::addColumn<bool>("monthEmpty");
    // The three problem columns hold a message code, or an empty string when the check passes.
    QTest::addColumn<QString>("branchProblem");
    QTest::addColumn<QString>("serviceProblem");
    QTest::addColumn<QString>("monthProblem");
    // checkedServices goes by the allServices choice, while servicesOrAll looks only at the list.
    // With "all" chosen and "_000100001_" left over, the first gives "T" and the second the old
    // list.
    QTest::addColumn<QString>("checkedServices");
    QTest::addColumn<QString>("servicesOrAll");

    QTest::newRow("all, nothing picked") << true << QString() << true << QString() << false << QString() << QString()
                                         << QString() << "T"
                                         << "T";
    // "Todos" sends "T" whatever list an earlier "Lista" left
    QTest::newRow("all, stale lists") << true << "_0001_" << true << "_000100001_" << false << QString() << QString()
                                      << QString() << "T"
                                      << "_000100001_";
    QTest::newRow("lists picked") << false << "_0001_" << false << "_000100001_" << false << QString() << QString()
                                  << QString() << "_000100001_"
                                  << "_000100001_";
    // An empty pick is reported by the branch and service checks independently. checkedServices
    // stays empty here, while servicesOrAll turns the empty list into "T".
    QTest::newRow("lists empty") << false << QString() << false << QString() << false << "FILIAL_INF"
                                 << "SERV_INF" << QString() << QString() << "T";
    QTest::newRow("no month") << true << QString() << true << QString() << true << QString() << QString() << "MES_INF"
                              << "T"
                              << "T";
}

void TestApprovalCriteria::checks()
{
    ApprovalCriteria c;
    QFETCH(bool, allBranches);
    QFETCH(QString, picked);
    QFETCH(bool, allServices);
    QFETCH(QString, services);
    QFETCH(bool, monthEmpty);
    c.allBranches = allBranches;
    c.pickedBranches = picked;
    c.allServices = allServices;
    c.services = services;
    c.monthEmpty = monthEmpty;
    QTEST(c.branchProblem(), "branchProblem");
    QTEST(c.serviceProblem(), "serviceProblem");
    QTEST(c.monthProblem(), "monthProblem");
    QTEST(c.checkedServices(), "checkedServices");
    QTEST(c.servicesOrAll(), "servicesOrAll");
}

void TestApprovalCriteria::wholeCodeList_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<int>("max");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty") << QString() << 2000 << QString();
    // A lone delimiter holds no code and becomes an empty string, unlike the "_" left when a code
    // is cut away below.
    QTest::newRow("a given-up search's delimiter") << "_" << 2000 << QString();
    QTest::newRow("empty entries dropped") << "_0001__0002_" << 2000 << "_0001_0002_";
    // The list is exactly 11 characters long, so the limit itself is still allowed.
    QTest::newRow("within the limit") << "_0001_0002_" << 11 << "_0001_0002_";
    // Thirteen characters end in "_00"; the result goes back to the last delimiter, so a partial
    // code is never passed on.
    QTest::newRow("cut inside a code") << "_0001_0002_0003_" << 13 << "_0001_0002_";
    // The eleventh character is the delimiter after 0002, so nothing more is dropped.
    QTest::newRow("cut on a delimiter") << "_0001_0002_0003_" << 11 << "_0001_0002_";
    // Four characters give "_000", and going back to the delimiter leaves just "_".
    QTest::newRow("no whole code fits") << "_0001_" << 4 << "_";
    // 500 codes take 2501 characters. 399 codes take 399 * 5 + 1 = 1996 and one more would make
    // 2001, so the expected value holds for a limit from 1996 to 2000.
    QTest::newRow("the screen's limit") << QString(QStringLiteral("_0001")).repeated(500) + QLatin1Char('_')
                                        << kMaxListFili
                                        << QString(QStringLiteral("_0001")).repeated(399) + QLatin1Char('_');
}

void TestApprovalCriteria::wholeCodeList()
{
    QFETCH(QString, list);
    QFETCH(int, max);
    // Qualified because the test method of the same name hides the function under test;
    // monthFormat below needs the same.
    QTEST(pla07600::wholeCodeList(list, max), "expected");
}

void TestApprovalCriteria::monthFormat_data()
{
    QTest::addColumn<QString>("shortFormat");
    QTest::addColumn<QString>("expected");

    // The day goes together with its separator, wherever it stands in the format, and a single M
    // is widened to MM.
    QTest::newRow("dd/MM/yyyy") << "dd/MM/yyyy"
                                << "MM/yyyy";
    QTest::newRow("d/M/yy") << "d/M/yy"
                            << "MM/yy";
    QTest::newRow("M/d/yy") << "M/d/yy"
                            << "MM/yy";
    QTest::newRow("yyyy-MM-dd") << "yyyy-MM-dd"
                                << "yyyy-MM";
    QTest::newRow("no day") << "MM/yyyy"
                            << "MM/yyyy";
    // The cut to 15 characters comes before the day is removed: "dd/MM/yyyy 'de'" is 15 long and
    // becomes "MM/yyyy 'de'". Removing the day first would have left part of 'ano'.
    QTest::newRow("longer than 15") << "dd/MM/yyyy 'de' 'ano'"
                                    << "MM/yyyy 'de'";
}

void TestApprovalCriteria::monthFormat()
{
    QFETCH(QString, shortFormat);
    QTEST(pla07600::monthFormat(shortFormat), "expected");
}

QTEST_GUILESS_MAIN(TestApprovalCriteria)
#include "tst_approval_criteria.moc"
