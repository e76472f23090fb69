// The e-mail screen's checks without the screen: the address check, the typed-key filter and
// the recipient rows.

#include "email_checks.h"

#include "host/data/client_data_set.h"
#include "host/data/field.h"

#include <QTest>

using namespace pla07600;

// Runs the checks over tables of good and bad input and compares the message key each one answers
// with, an empty key meaning that no fault was found. The address rows also name the offending
// character. The recipient rows build a small data set, hand it to checkRecipients, and then look
// at the key, the field to blame and the row the set was left on. Each _data method declares the
// columns that the method of the same name fetches, so a column renamed on one side must be
// renamed on the other.
class TestEmailChecks : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void address_data();
    void address();
    void typedKeys();
    void recipients_data();
    void recipients();
};

void TestEmailChecks::address_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("character");

    QTest::newRow("sound") << "ana@empresa.com.br" << QString() << QString();
    QTest::newRow("shortest") << "a@b.c" << QString() << QString();
    QTest::newRow("local part's signs") << "a.b_c+d%e-f@x.com" << QString() << QString();
    // Digits 2 and 4 pass in the ending while the 0 of "x.c0m" is refused, so digits there are
    // neither all allowed nor all barred.
    QTest::newRow("2 and 4 in the ending") << "ana@x.b2b4" << QString() << QString();
    QTest::newRow("empty") << ""
                           << "EMAIL_INV" << QString();
    QTest::newRow("nothing before @") << "@x.com"
                                      << "EMAIL_INV" << QString();
    QTest::newRow("no dot") << "ana@empresa"
                            << "EMAIL_INV" << QString();
    // This address does have a dot, but in the local part. With none after the @ it counts as
    // incomplete, not as holding a bad character.
    QTest::newRow("last dot before @") << "ana.b@empresa"
                                       << "EMAIL_INV" << QString();
    QTest::newRow("nothing after the dot") << "ana@empresa."
                                           << "EMAIL_INV" << QString();
    QTest::newRow("blank in the local part") << "an a@x.com"
                                             << "CARACTER_INV"
                                             << " ";
    QTest::newRow("accent in the local part") << QStringLiteral("joão@x.com") << "CARACTER_INV" << QStringLiteral("ã");
    QTest::newRow("underscore in the domain") << "ana@ex_mp.com"
                                              << "CARACTER_INV"
                                              << "_";
    QTest::newRow("second @") << "ana@@x.com"
                              << "CARACTER_INV"
                              << "@";
    QTest::newRow("digit in the ending") << "ana@x.c0m"
                                         << "CARACTER_INV"
                                         << "0";
    // Two faults in one address, the blank before the @ and the 0 in the ending; the one further
    // left must be reported.
    QTest::newRow("local part's fault first") << "a b@x.c0m"
                                              << "CARACTER_INV"
                                              << " ";
    // The length 9 is passed because reading up to a nul would stop after "a". The expected value
    // is a one-character string holding nul, which is not the same as an empty string.
    QTest::newRow("nul character") << QString::fromUtf16(u"a\0b@x.com", 9) << "CARACTER_INV" << QString(QChar(0));
}

void TestEmailChecks::address()
{
    QFETCH(QString, address);
    const AddressProblem problem = checkAddress(address);
    QTEST(problem.key, "key");
    // The character is compared for this key only; under the other keys the column stays empty and
    // is not looked at.
    if (problem.key == QLatin1String("CARACTER_INV"))
        QTEST(QString(problem.character), "character");
}

void TestEmailChecks::typedKeys()
{
    // Looping over a literal also visits its closing nul, which the c == 0 test lets through here
    // and in the loop below. Backspace, tab and return belong to the accepted set.
    for (const char16_t c : u"azAZ09%+-._@\b\t\r&'(")
        QVERIFY2(c == 0 || emailKeyAllowed(QChar(c)), qPrintable(QString(QChar(c))));
    for (const char16_t c : u" !#$*,/:;<=>?[]^`{|}~\"")
        QVERIFY2(c == 0 || !emailKeyAllowed(QChar(c)), qPrintable(QString(QChar(c))));
    QVERIFY(!emailKeyAllowed(QChar(u'ç')));
    QVERIFY(!emailKeyAllowed(QChar(127)));
}

void TestEmailChecks::recipients_data()
{
    QTest::addColumn<QStringList>("operators");
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<bool>("editLast");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("row");

    const QStringList two = {QStringLiteral("ANA"), QStringLiteral("RUI")};
    const QStringList both = {QStringLiteral("ana@x.com"), QStringLiteral("rui@x.com")};
    QTest::newRow("complete") << two << both << false << QString() << QString() << -1;
    // Row -1 skips the position check, as an empty set has no row to stand on.
    QTest::newRow("none") << QStringList() << QStringList() << false << "DESTINATARIO_N_INF"
                          << "CDOPERADOR" << -1;
    QTest::newRow("blank operator") << QStringList{QStringLiteral("ANA"), QStringLiteral("  ")} << both << false
                                    << "OPERADOR_N_INF"
                                    << "CDOPERADOR" << 1;
    QTest::newRow("no address") << two << QStringList{QStringLiteral("ana@x.com"), QString()} << false
                                << "EMAILDEST_N_INF"
                                << "DSEMAIL" << 1;
    QTest::newRow("operator before address")
        << QStringList{QString(), QStringLiteral("RUI")} << QStringList{QString(), QStringLiteral("rui@x.com")} << false
        << "OPERADOR_N_INF"
        << "CDOPERADOR" << 0;
    // a row being typed is posted and checked with the others
    QTest::newRow("row being edited") << two << both << true << "EMAILDEST_N_INF"
                                      << "DSEMAIL" << 1;
}

void TestEmailChecks::recipients()
{
    QFETCH(QStringList, operators);
    QFETCH(QStringList, addresses);
    QFETCH(bool, editLast);
    host::ClientDataSet ds;
    ds.addField(QStringLiteral("CDOPERADOR"), wire::FieldType::String, 12);
    ds.addField(QStringLiteral("DSEMAIL"), wire::FieldType::String, 80);
    wire::DataPacket p;
    p.fields = {{QStringLiteral("CDOPERADOR"), wire::FieldType::String, 12, 0},
                {QStringLiteral("DSEMAIL"), wire::FieldType::String, 80, 0}};
    // The two lists pair up by index, so a test row must give as many addresses as operators.
    for (qsizetype i = 0; i < operators.size(); ++i)
        p.rows.push_back({operators[i], addresses[i]});
    ds.setData(p);
    if (editLast) {
        ds.last();
        ds.edit();
        // A blank instead of an empty string: both have to count as no address. The edit is on the
        // last of two rows, hence the expected row 1.
        ds.fieldByName(QStringLiteral("DSEMAIL"))->setValue(QStringLiteral(" "));
    }
    const RecipientProblem problem = checkRecipients(ds);
    QTEST(problem.key, "key");
    QTEST(problem.field, "field");
    QFETCH(int, row);
    // Rows count from 0, and the check must leave the set on the faulty one so that the screen can
    // show it.
    if (row >= 0)
        QCOMPARE(ds.recNo(), row);
    // With rows present the set must end in Browse, which for the edited row means the pending
    // edit was posted. An empty set is compared with itself, so its state is left open.
    QCOMPARE(ds.state(), operators.isEmpty() ? ds.state() : host::DataSet::State::Browse);
    QVERIFY(!ds.controlsDisabled());

    // A set that was never given fields or data must get the same answer as an open one without
    // rows.
    host::ClientDataSet closed;
    QCOMPARE(checkRecipients(closed).key, QStringLiteral("DESTINATARIO_N_INF"));
}

QTEST_GUILESS_MAIN(TestEmailChecks)
#include "tst_email_checks.moc"
