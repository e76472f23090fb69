/*
 * Pins down when a cost difference counts as outside its two tolerances, and how lists of codes
 * are read from text, written to it and split into shorter lists. Most cases sit in tables: Qt
 * Test runs a test once per row of the _data method that bears its name. Reading has one table of
 * accepted texts and one of refused texts, where the words of the exception count too. Writing is
 * checked against fixed texts and by reading the result back. The test class has no fields, so no
 * row depends on another.
 */
#include "rules/code_list.h"
#include "rules/cost_target.h"

#include <QTest>

#include <limits>
#include <stdexcept>

class TstRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void outsideTarget_data();
    void outsideTarget();
    void parseCodeList_data();
    void parseCodeList();
    void badCodeList_data();
    void badCodeList();
    void formatCodeList();
    void splitCodeList_data();
    void splitCodeList();
};

void TstRules::outsideTarget_data()
{
    // Once a tolerance is above zero, the finite rows follow one pattern: outside means the
    // difference is greater than upper, or its magnitude is greater than lower. With difference 4,
    // upper 5 and lower 3, 4 does not pass 5 but its magnitude passes 3, so it is outside.
    QTest::addColumn<double>("difference");
    QTest::addColumn<double>("upper");
    QTest::addColumn<double>("lower");
    QTest::addColumn<bool>("outside");

    QTest::newRow("no difference, tight target") << 0.0 << 5.0 << 3.0 << false;
    QTest::newRow("no difference, negative tolerances") << 0.0 << -1.0 << -1.0 << false;
    // With neither tolerance above zero there is no target, so even a difference of 50 is not
    // outside.
    QTest::newRow("no target: big difference") << 50.0 << 0.0 << 0.0 << false;
    QTest::newRow("no target: negative tolerances") << -50.0 << -2.0 << -0.5 << false;

    // both tolerances set
    QTest::newRow("U5 L3: 4 above lower") << 4.0 << 5.0 << 3.0 << true;
    // A value equal to a tolerance still belongs to the target; only going past it counts.
    QTest::newRow("U5 L3: 3 equals lower") << 3.0 << 5.0 << 3.0 << false;
    QTest::newRow("U5 L3: -3 magnitude equals lower") << -3.0 << 5.0 << 3.0 << false;
    QTest::newRow("U5 L3: -3.5") << -3.5 << 5.0 << 3.0 << true;
    QTest::newRow("U5 L3: 6 above upper") << 6.0 << 5.0 << 3.0 << true;
    QTest::newRow("U3 L5: 3 equals upper") << 3.0 << 3.0 << 5.0 << false;
    // Leaves no room for a rounding margin in the comparison: one ten-millionth over the limit is
    // already outside.
    QTest::newRow("U3 L5: just above upper") << 3.0000001 << 3.0 << 5.0 << true;
    QTest::newRow("U3 L5: -5 magnitude equals lower") << -5.0 << 3.0 << 5.0 << false;
    QTest::newRow("U3 L5: just below -lower") << -5.0000001 << 3.0 << 5.0 << true;

    // one tolerance only
    QTest::newRow("U5 L0: 0.01") << 0.01 << 5.0 << 0.0 << true;
    // Zero beside a positive tolerance is a real limit, not an absent one: -0.01 is below upper,
    // but its magnitude 0.01 is greater than 0.
    QTest::newRow("U5 L0: -0.01") << -0.01 << 5.0 << 0.0 << true;
    QTest::newRow("U0 L3: 0.01") << 0.01 << 0.0 << 3.0 << true;
    QTest::newRow("U0 L3: -2") << -2.0 << 0.0 << 3.0 << false;
    QTest::newRow("U0 L3: -4") << -4.0 << 0.0 << 3.0 << true;
    // Upper may be negative: -3 is not greater than -1, and its magnitude only equals lower, so it
    // stays inside.
    QTest::newRow("U-1 L3: -3") << -3.0 << -1.0 << 3.0 << false;

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Comparisons with NaN are false, so "greater than" tests alone would call this inside; the
    // expected answer is outside.
    QTest::newRow("difference not a number") << nan << 5.0 << 3.0 << true;
    QTest::newRow("tolerance not a number") << 1.0 << nan << 3.0 << true;
    QTest::newRow("infinite difference") << inf << 5.0 << 3.0 << true;
    QTest::newRow("minus infinite difference") << -inf << 5.0 << 3.0 << true;
}

void TstRules::outsideTarget()
{
    QFETCH(double, difference);
    QFETCH(double, upper);
    QFETCH(double, lower);
    QFETCH(bool, outside);
    QCOMPARE(rules::isOutsideTarget(difference, upper, lower), outside);
}

void TstRules::parseCodeList_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("all");
    QTest::addColumn<QStringList>("codes");

    QTest::newRow("all") << "T" << 4 << true << QStringList();
    // An empty list is not the same as all: both give no codes, and only the all flag tells them
    // apart.
    QTest::newRow("no codes") << "_" << 4 << false << QStringList();
    QTest::newRow("one branch") << "_0001_" << 4 << false << QStringList{"0001"};
    QTest::newRow("branches") << "_0001_0002_" << 4 << false << QStringList{"0001", "0002"};
    QTest::newRow("repeats kept in order") << "_AB12_CD34_AB12_" << 4 << false << QStringList{"AB12", "CD34", "AB12"};
    QTest::newRow("branch plus service") << "_AB12S0001_AB12S0002_" << 9 << false
                                         << QStringList{"AB12S0001", "AB12S0002"};
    // T means all only when it is the whole text; between delimiters it is an ordinary character
    // of a code.
    QTest::newRow("code starting with T") << "_T001_" << 4 << false << QStringList{"T001"};
}

void TstRules::parseCodeList()
{
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(bool, all);
    QFETCH(QStringList, codes);
    const rules::CodeList list = rules::parseCodeList(text, width);
    QCOMPARE(list.all, all);
    QCOMPARE(list.codes, codes);
}

void TstRules::badCodeList_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    // A fragment to be found in the exception's text, not the full message.
    QTest::addColumn<QString>("message");

    QTest::newRow("empty") << "" << 4 << "empty";
    QTest::newRow("lower-case t") << "t" << 4 << "expected";
    QTest::newRow("all with a code") << "T0001" << 4 << "expected";
    QTest::newRow("bare code") << "0001" << 4 << "expected";
    QTest::newRow("no closing delimiter") << "_0001" << 4 << "expected";
    QTest::newRow("no opening delimiter") << "0001_" << 4 << "expected";
    QTest::newRow("short code") << "_001_" << 4 << "has 3 characters, expected 4";
    QTest::newRow("long code") << "_00012_" << 4 << "has 5 characters, expected 4";
    // Codes are counted from 1, so the cut piece 00 after 0001 and 0002 is code 3.
    QTest::newRow("cut in the middle of a code") << "_0001_0002_00_" << 4 << "code 3";
    QTest::newRow("doubled delimiter") << "_0001__0002_" << 4 << "code 2 (\"\")";
    // Unlike the single delimiter, which is an empty list, two enclose one code of no characters.
    QTest::newRow("two delimiters only") << "__" << 4 << "has 0 characters";
    QTest::newRow("branches where pairs are due") << "_0001_0002_" << 9 << "expected 9";
    QTest::newRow("comma separated") << "_0001,0002_" << 4 << "has 9 characters";
    QTest::newRow("zero width") << "_0001_" << 0 << "width";
}

void TstRules::badCodeList()
{
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(QString, message);
    try {
        rules::parseCodeList(text, width);
        QFAIL("accepted");
    } catch (const std::invalid_argument &e) {
        const QString what = QString::fromUtf8(e.what());
        QVERIFY2(what.contains(message), qPrintable(what));
    }
}

void TstRules::formatCodeList()
{
    // Writes the form that parseCodeList reads as no codes, never T, so an empty choice cannot
    // turn into everything.
    QCOMPARE(rules::formatCodeList({}), QStringLiteral("_"));
    const QStringList pairs{"AB12S0001", "AB12S0002"};
    QCOMPARE(rules::formatCodeList(pairs), QStringLiteral("_AB12S0001_AB12S0002_"));
    QCOMPARE(rules::parseCodeList(rules::formatCodeList(pairs), 9).codes, pairs);
    // A delimiter inside a code would read back as two codes, AB and 1.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, rules::formatCodeList({"AB_1"}));
    // An empty code would be written as two delimiters, which the parser refuses.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, rules::formatCodeList({""}));
}

void TstRules::splitCodeList_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("parts");
    QTest::newRow("all") << "T" << QStringList{"T"};
    QTest::newRow("no codes") << "_" << QStringList{"_"};
    QTest::newRow("one part exactly") << "_A_B_" << QStringList{"_A_B_"};
    // The tests allow two codes per part, so three codes give a part of two and a part of one.
    // Each part has its own opening and closing delimiter and is a complete list by itself.
    QTest::newRow("one over") << "_A_B_C_" << QStringList{"_A_B_", "_C_"};
    QTest::newRow("even parts") << "_A_B_C_D_" << QStringList{"_A_B_", "_C_D_"};
}

void TstRules::splitCodeList()
{
    QFETCH(QString, text);
    QFETCH(QStringList, parts);
    QCOMPARE(rules::splitCodeList(text, 2), parts);
}

QTEST_GUILESS_MAIN(TstRules)
#include "tst_rules.moc"
