/*
 * Checks the scripted dialogs, which answer dialog calls from a queue filled beforehand and write
 * each call into a transcript. Answers are taken in the order they were queued, so a script has to
 * follow the order of the calls. One test plays a whole session and compares results, the current
 * row and the transcript; the other runs small faulty scripts, each of which must end in a
 * std::logic_error. Both build their rows anew from approvalRows() behind a DataSource, so picks
 * in one test do not move the rows of the other.
 */
#include "approval_rows.h"

#include "host/data/client_data_set.h"
#include "host/data/data_source.h"
#include "scripted_dialogs.h"

#include <QTest>

#include <functional>

using host::ScriptedDialogs;

using DialogCall = std::function<void(ScriptedDialogs &, host::DataSource &)>;
// Lets a std::function be a column of test data, which Qt Test stores by meta type. The macro has
// to stand outside any namespace.
Q_DECLARE_METATYPE(DialogCall)

class TestScriptedDialogs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sessionReadsAsATranscript();
    void faultsOfTheScript_data();
    void faultsOfTheScript();
};

void TestScriptedDialogs::sessionReadsAsATranscript()
{
    host::ClientDataSet ds;
    ds.setData(approvalRows());
    host::DataSource source(&ds);
    // Never given data, so a pick from it meets an empty list.
    host::ClientDataSet none;
    host::DataSource empty(&none);

    ScriptedDialogs d;
    // Six answers for the calls below. The error box with only OK and the pick from the empty
    // source use none, which is why the queue is empty at the end.
    d.answerMessage(host::mbYes);
    // Alert answers count from 10, so 11 is the second button, "Não".
    d.answerAlert(11);
    d.pickWhere(QStringLiteral("CDSERVFILI"), QStringLiteral("S0003"));
    d.pickGiveUp();
    d.answerPickList(QStringLiteral("_0001_0002_"));
    d.answerLogin(QStringLiteral("GERENTE"), QStringLiteral("s3cret"));

    d.showWait(0, QStringLiteral("Verificando registros no servidor..."));
    QVERIFY(d.waitShown());
    // With a single button there is nothing to choose: OK is returned, and the queued Yes is kept
    // for the question that follows.
    QCOMPARE(d.message(host::MsgType::Error, QString(), QStringLiteral("Cardápio deve ser informado."), host::mbOK),
             host::mbOK);
    d.hideWait();
    QVERIFY(!d.waitShown());
    QCOMPARE(d.message(host::MsgType::Confirmation, QStringLiteral("Confirmação"), QStringLiteral("Confirma?"),
                       host::mbYes | host::mbNo),
             host::mbYes);
    QCOMPARE(d.alert(QStringLiteral("Confirma liberação?"), host::MsgType::Information,
                     {QStringLiteral("Sim"), QStringLiteral("Não"), QStringLiteral("Cancelar")}),
             11);
    // A pick moves the current row of the source's data set, here to the row with S0003. Giving up
    // afterwards returns false and leaves that row current.
    QVERIFY(d.pick(&source, QStringLiteral("Serviço"), QStringLiteral("Não há serviço.")));
    QCOMPARE(ds.recNo(), 3);
    QVERIFY(!d.pick(&source, QStringLiteral("Serviço"), QStringLiteral("Não há serviço.")));
    QCOMPARE(ds.recNo(), 3);
    // The transcript gets the third argument, the text for an empty list, in place of the title.
    QVERIFY(!d.pick(&empty, QStringLiteral("Mês"), QStringLiteral("Não há cardápio cadastrado.")));
    // The starting "T" makes visible that pickList() replaces the caller's text.
    QString list = QStringLiteral("T");
    QVERIFY(d.pickList(&source, QStringLiteral("CDFILIAL"), QStringLiteral("Filial"), list));
    QCOMPARE(list, QStringLiteral("_0001_0002_"));
    QString login, password;
    QVERIFY(d.askLogin(QStringLiteral("Autorização"), QString(), login, password));
    QCOMPARE(password, QStringLiteral("s3cret"));
    QCOMPARE(d.pendingAnswers(), 0);

    QCOMPARE(d.transcriptText(),
             QStringLiteral("error: Cardápio deve ser informado.\n"
                            "question: Confirma? [Yes]\n"
                            "alert: Confirma liberação? [Não]\n"
                            "pick: Serviço [CDSERVFILI = S0003]\n"
                            "pick: Serviço [gave up]\n"
                            "pick: Não há cardápio cadastrado. [no rows]\n"
                            "pickList: Filial [_0001_0002_]\n"
                            "login: Autorização [GERENTE]"));
    // Wait boxes are left out of the transcript text unless true is passed, but the entries are
    // always recorded.
    QVERIFY(d.transcriptText(true).startsWith(QStringLiteral("wait: Verificando registros no servidor...\n"
                                                             "error: Cardápio deve ser informado.\n"
                                                             "wait: hidden\n")));
    // The login entry shows the user name, and the password must not appear in any answer.
    for (const ScriptedDialogs::Entry &e : d.transcript())
        QVERIFY(!e.answer.contains(QStringLiteral("s3cret")));
    // transcript() includes the wait entries: wait, error, wait hidden, then the question at index
    // 3.
    QCOMPARE(d.transcript().at(3).buttons, QStringList({"Yes", "No"}));
}

// Each row holds a call that is stored here and run later by faultsOfTheScript(), on new dialogs
// and new rows.
void TestScriptedDialogs::faultsOfTheScript_data()
{
    QTest::addColumn<DialogCall>("call");
    QTest::addColumn<QString>("message");

    // Queues no answer itself, so the rows that use it can put a wrong one, or none, in front.
    auto question = [](ScriptedDialogs &d, host::DataSource &) {
        d.message(host::MsgType::Confirmation, QStringLiteral("Confirmação"), QStringLiteral("Deseja visualizar?"),
                  host::mbYes | host::mbNo);
    };
    QTest::newRow("nothing scripted") << DialogCall(
        question) << "no scripted answer left for the question dialog \"Confirmação\": Deseja visualizar?";
    QTest::newRow("answer of another kind") << DialogCall([=](ScriptedDialogs &d, host::DataSource &s) {
        d.answerAlert(10);
        question(d, s);
    }) << "the next scripted answer is a alert answer for the question dialog";
    QTest::newRow("button not offered") << DialogCall([=](ScriptedDialogs &d, host::DataSource &s) {
        d.answerMessage(host::mbCancel);
        question(d, s);
    }) << "the scripted answer Cancel is not among the buttons Yes/No";
    // Two buttons allow the answers 10 and 11; 12 is the first one outside.
    QTest::newRow("alert answer out of range") << DialogCall([](ScriptedDialogs &d, host::DataSource &) {
        d.answerAlert(12);
        d.alert(QStringLiteral("Fora da meta"), host::MsgType::Information, {"Sim", "Não"});
    }) << "the scripted answer 12 is not one of the 2 buttons";
    QTest::newRow("pick of a missing row") << DialogCall([](ScriptedDialogs &d, host::DataSource &s) {
        d.pickWhere(QStringLiteral("CDFILIAL"), QStringLiteral("7777"));
        d.pick(&s, QStringLiteral("Filial"), QString());
    }) << "scripted pick of CDFILIAL = 7777, but no row holds it";
    // Rows are counted from 0, so with five rows 4 is the last that can be picked.
    QTest::newRow("pick beyond the rows") << DialogCall([](ScriptedDialogs &d, host::DataSource &s) {
        d.pickRow(5);
        d.pick(&s, QStringLiteral("Filial"), QString());
    }) << "scripted pick of row 5, but the list has 5 rows";
    QTest::newRow("login not scripted") << DialogCall([](ScriptedDialogs &d, host::DataSource &) {
        QString login, password;
        d.askLogin(QStringLiteral("Autorização"), QString(), login, password);
    }) << "no scripted answer left for the login dialog \"Autorização\"";
}

void TestScriptedDialogs::faultsOfTheScript()
{
    QFETCH(DialogCall, call);
    QFETCH(QString, message);

    host::ClientDataSet ds;
    ds.setData(approvalRows());
    host::DataSource source(&ds);
    ScriptedDialogs d;
    try {
        call(d, source);
        QFAIL("no error");
    } catch (const std::logic_error &e) {
        const QString what = QString::fromUtf8(e.what());
        QVERIFY2(what.contains(message), qPrintable(what));
    }
    // A call that fails must leave no entry behind, so the transcript holds only dialogs that were
    // really answered.
    QVERIFY(d.transcript().isEmpty());
}

// Needs no display: the dialogs under test draw nothing.
QTEST_GUILESS_MAIN(TestScriptedDialogs)
#include "tst_scripteddialogs.moc"
