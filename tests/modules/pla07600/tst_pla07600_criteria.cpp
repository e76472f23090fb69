// The approval screen's selection criteria: the checks and where they leave the focus, the
// branch list parameter in each of its forms, the branch search and the month list.

#include "approval_screen_test.h"

#include "host/data/client_data_set.h"
#include "host/ui/widgets/btn_pesquisa.h"
#include "host/ui/widgets/button_flat.h"

#include <QLineEdit>

using namespace pla07600;

// Drives the approval screen's criteria with clicks, keys and focus changes, then checks the
// message shown, the focus and the values sent on. A test opens the form with open(), reaches its
// controls through parts(f), and queues the operator's answers in m_dialogs before the action that
// opens a dialog. What the dialogs did is read back with shown(), so the tests clear the
// transcript between preparation and the step under test. Two lists live outside the form:
// stListFili, the branches picked, and stPCDFILIAL, the parameter sent to the server; several
// tests write or read them directly.
class TestPla07600Criteria : public ApprovalScreenTest {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void checksLeaveTheFocusOnTheControlToCorrect_data();
    void checksLeaveTheFocusOnTheControlToCorrect();
    void branchListParameter_data();
    void branchListParameter();
    void branchSearchKeepsWholeCodes_data();
    void branchSearchKeepsWholeCodes();
    void typingAGroupGoesBackToAll();
    void serviceSearchFollowsTheBranches();
    void monthListUnderTheSystemsDateFormat_data();
    void monthListUnderTheSystemsDateFormat();
    void typedMonth_data();
    void typedMonth();
    void monthFormatOfShortDateFormats_data();
    void monthFormatOfShortDateFormats();
};

void TestPla07600Criteria::initTestCase()
{
    // Setting up the company happens once for the class. The text in failed is printed when it
    // returns false, and Qt Test then skips the test functions.
    QString failed;
    QVERIFY2(setUpCompany(failed), qPrintable(failed));
}

// Qt Test calls this before each data row, not just each function, so the rows of a table do not
// share a screen context.
void TestPla07600Criteria::init() { setUpScreenContext(); }

// Runs after a row even when a check in it has failed. A false result from the tear-down fails
// that row.
void TestPla07600Criteria::cleanup() { QVERIFY(tearDownScreenContext()); }

// The rows are written in a small language that the test below reads. A prepare step is a word, or
// a word with a value after "="; a trigger is "leave:", "click:" or "F9:" followed by an object
// name, and "load" stands for moving from the criteria to the grid.
void TestPla07600Criteria::checksLeaveTheFocusOnTheControlToCorrect_data()
{
    // prepare: what the operator did before; trigger: the step that runs the check
    QTest::addColumn<QStringList>("prepare");
    QTest::addColumn<QString>("trigger");
    // The one entry expected in the transcript, with its kind in front, as in "error: ...".
    QTest::addColumn<QString>("message");
    // The objectName of the widget that must hold the focus once the message is gone.
    QTest::addColumn<QString>("focused");
    const QString filial = QStringLiteral("error: Filial deve ser informada.");
    const QString servico = QStringLiteral("error: Serviço deve ser informado.");
    const QString mes = QStringLiteral("error: Mês do cardápio deve ser informado.");
    QTest::newRow("unknown group, leaving its code") << QStringList{"group=NENHUM"} << "leave:medCdGrupFili"
                                                     << "error: Agrupamento de Filiais não cadastrado."
                                                     << "medCdGrupFili";
    // a group put in the field without the focus passing through it is checked on loading
    QTest::newRow("unknown group put in, loading") << QStringList{"put=NENHUM"} << "load"
                                                   << "error: Agrupamento de Filiais não cadastrado."
                                                   << "medCdGrupFili";
    // With no prepare step the branch choice is as the screen opens it, and that already counts as
    // a list with nothing picked.
    QTest::newRow("no branch picked, leaving the box")
        << QStringList{} << "leave:rbtListaFili" << filial << "rbtListaFili";
    QTest::newRow("no branch picked, group search") << QStringList{} << "click:btpGrupFili" << filial << "rbtListaFili";
    // Branches and services are both missing here, and the message is about the branches: the
    // branch check comes before the service check.
    QTest::newRow("no branch picked, service search")
        << QStringList{"serviceList"} << "click:btnServico" << filial << "rbtListaFili";
    QTest::newRow("no branch picked, month search") << QStringList{} << "click:btpMes" << filial << "rbtListaFili";
    // choosing "Lista" again starts an empty list
    QTest::newRow("branches picked, then Lista again")
        << QStringList{"branches", "listaFili"} << "click:btpMes" << filial << "rbtListaFili";
    QTest::newRow("no branch picked, F9 on the service list")
        << QStringList{"serviceList"} << "F9:rbtListaServ" << filial << "rbtListaFili";
    // Picking a branch lets the first check pass, so the service check is the one that answers.
    QTest::newRow("no service picked, group search")
        << QStringList{"branches", "serviceList"} << "click:btpGrupFili" << servico << "rbtListaServ";
    QTest::newRow("no service picked, month search")
        << QStringList{"branches", "serviceList"} << "click:btpMes" << servico << "rbtListaServ";
    QTest::newRow("no month, leaving it") << QStringList{"branches"} << "leave:depMesCard" << mes << "depMesCard";
    QTest::newRow("no month, loading") << QStringList{"branches"} << "load" << mes << "depMesCard";
    // A date that cannot exist has its own message, different from that of an empty month, and the
    // text typed is quoted in it.
    QTest::newRow("invalid month, loading") << QStringList{"branches", "badMonth"} << "load"
                                            << "error: Data inválida: 99/99/9999."
                                            << "depMesCard";
    // Branches and month are given, which leaves the services as the single reason to refuse the
    // load.
    QTest::newRow("no service picked, loading")
        << QStringList{"branches", "serviceList", "month"} << "load" << servico << "rbtListaServ";
    // Services are not touched in this row, and the opening choice passes their check; the cost
    // type alone is wrong.
    QTest::newRow("no cost type, loading") << QStringList{"branches", "month", "noCostType"} << "load"
                                           << "error: Tipo de custo deve ser informado."
                                           << "cbbTipoCust";
    // the first check that fails ends the loading: one message only
    QTest::newRow("several missing, loading") << QStringList{} << "load" << filial << "rbtListaFili";
}

// Applies the prepare steps in order, clears the transcript, fires the trigger and then checks
// four things: the message, the focus, the selected text and that no rows were loaded. A new step
// word needs a branch in the loop below, because an unknown word is passed over in silence.
void TestPla07600Criteria::checksLeaveTheFocusOnTheControlToCorrect()
{
    QFETCH(QStringList, prepare);
    QFETCH(QString, trigger);
    QFETCH(QString, message);
    QFETCH(QString, focused);
    TfrmAprovCardFil *f = open();
    QVERIFY(f);
    for (const QString &step : prepare) {
        // "group=NENHUM" is cut after its six characters "group=", giving "NENHUM". The focus is
        // put in the field first, so moving it away later counts as leaving the code.
        if (step.startsWith(QLatin1String("group="))) {
            focus(parts(f).medCdGrupFili);
            parts(f).medCdGrupFili->setText(step.mid(6));
            // a typed group goes back to every branch; the check is on the group alone
        } else if (step.startsWith(QLatin1String("put="))) {
            // The focus stays on the cost type while the text is set, so the field is never left
            // and its check has not run when loading starts.
            focus(parts(f).cbbTipoCust);
            parts(f).medCdGrupFili->setText(step.mid(4));
        } else if (step == QLatin1String("branches")) {
            // The answer must be queued before the click, because the list is offered and answered
            // inside click().
            m_dialogs.answerPickList(QStringLiteral("_0001_"));
            parts(f).btnFilial->click();
        } else if (step == QLatin1String("serviceList")) {
            parts(f).rbtListaServ->click();
        } else if (step == QLatin1String("listaFili")) {
            parts(f).rbtListaFili->click();
        } else if (step == QLatin1String("badMonth")) {
            parts(f).depMesCard->setText(QStringLiteral("99/99/9999"));
        } else if (step == QLatin1String("month")) {
            parts(f).depMesCard->SetDate(nextMonth());
        } else if (step == QLatin1String("noCostType")) {
            // Index -1 leaves the combo box without a current item, which is how a cost type is
            // missing.
            parts(f).cbbTipoCust->setCurrentIndex(-1);
        }
    }
    // The "branches" step writes its own pick list entry. Without this line that entry would break
    // the exact comparison with a single message.
    m_dialogs.clearTranscript();
    // Takes what follows the first colon: "leave:medCdGrupFili" gives "medCdGrupFili". For "load"
    // the result is empty and is not used.
    const QString what = trigger.section(QLatin1Char(':'), 1);
    if (trigger.startsWith(QLatin1String("leave:"))) {
        // Leaving needs two moves, into the control and then on to the cost type; the check runs
        // on the second.
        focus(f->findChild<QWidget *>(what));
        focus(parts(f).cbbTipoCust);
    } else if (trigger.startsWith(QLatin1String("click:"))) {
        QTest::mouseClick(f->findChild<QWidget *>(what), Qt::LeftButton);
    } else if (trigger.startsWith(QLatin1String("F9:"))) {
        QTest::keyClick(f->findChild<QWidget *>(what), Qt::Key_F9);
    } else {
        // The focus starts on a criterion so that going to the grid really crosses out of the
        // criteria, which is what starts the load.
        focus(parts(f).cbbTipoCust);
        focus(parts(f).dbgDados);
    }
    // Compares the complete transcript, so a second message after the first one fails the row too.
    QCOMPARE(shown(), QStringList{message});
    QCOMPARE(QApplication::focusWidget()->objectName(), focused);
    // what is typed next replaces the wrong text
    if (auto *edit = qobject_cast<QLineEdit *>(QApplication::focusWidget()); edit && !edit->text().isEmpty())
        QCOMPARE(edit->selectedText(), edit->text());
    // nothing was loaded, and the buttons wait for rows
    QVERIFY(!parts(f).cdsAprovCardFil->active());
    // A refused load must leave confirm and cancel disabled, since there are no rows to act on.
    QVERIFY(!f->sbtConfirma->isEnabled());
    QVERIFY(!parts(f).sbtCancela->isEnabled());
}

// Covers the three forms of the parameter: "T" for all branches, the operator's picked list, and a
// list worked out from the group or the session's branch. The months column proves that the server
// understood the form sent.
void TestPla07600Criteria::branchListParameter_data()
{
    // Handed to open() as its third argument. In this mode the branch choice is not clicked at
    // all.
    QTest::addColumn<bool>("moduFili");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("choice"); // Todos or Lista, clicked after the group
    QTest::addColumn<QString>("picked");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("months"); // of the month list, newest first
    const QString next = nextMonth().toString(QStringLiteral("MM/yyyy"));
    // Built from the current date, so the order holds on any day: two months after the next, one
    // after the next, the next month, then the fixed 03/2024.
    const QString all = QStringList{nextMonth(2).toString(QStringLiteral("MM/yyyy")),
                                    nextMonth(1).toString(QStringLiteral("MM/yyyy")), next, QStringLiteral("03/2024")}
                            .join(QLatin1Char(' '));
    QTest::newRow("all branches") << false << ""
                                  << "Todos"
                                  << ""
                                  << "T" << all;
    // 03/2024 is absent from this list, so a parameter that wrongly let branch 0001 through would
    // show up in the months.
    QTest::newRow("picked list") << false << ""
                                 << "Lista"
                                 << "_0002_0004_"
                                 << "_0002_0004_"
                                 << QStringList{nextMonth(2).toString(QStringLiteral("MM/yyyy")),
                                                nextMonth(1).toString(QStringLiteral("MM/yyyy")), next}
                                        .join(QLatin1Char(' '));
    QTest::newRow("group with all its branches") << false << "capitais"
                                                 << "Todos"
                                                 << ""
                                                 << "_0001_0004_" << all;
    // The group is filled but the picked list decides alone. Branch 0004 has the next month only.
    QTest::newRow("picked list with a group filled") << false << "NORTE"
                                                     << "Lista"
                                                     << "_0004_"
                                                     << "_0004_" << next;
    QTest::newRow("branch mode") << true << ""
                                 << "Todos"
                                 << ""
                                 << "_0001_" << all;
    // picked: a list the module holds from before; the session's branch decides all the same
    QTest::newRow("branch mode, another list held") << true << ""
                                                    << "Todos"
                                                    << "_0002_0004_"
                                                    << "_0001_" << all;
}

// Fills the group, makes the choice and picks the list, in that order, because typing a group
// resets the choice to all branches. The month search is then used as the probe: it puts the
// parameter together and reads the months with it.
void TestPla07600Criteria::branchListParameter()
{
    QFETCH(bool, moduFili);
    QFETCH(QString, group);
    QFETCH(QString, choice);
    QFETCH(QString, picked);
    QFETCH(QString, expected);
    QFETCH(QString, months);
    TfrmAprovCardFil *f = open(QStringLiteral("ANA"), QStringLiteral("0001"), moduFili);
    QVERIFY(f);
    if (!group.isEmpty()) {
        focus(parts(f).medCdGrupFili);
        parts(f).medCdGrupFili->setText(group);
        focus(parts(f).cbbTipoCust);
        // Moving the focus away checked the code; a name beside it shows that the group was found.
        QVERIFY(!parts(f).edtNmGrupFili->text().isEmpty());
    }
    if (!moduFili) {
        QRadioButton *r = choice == QLatin1String("Todos") ? parts(f).rbtTodaFili : parts(f).rbtListaFili;
        // Clicks near the left edge, on the radio button's indicator. Qt accepts clicks on the
        // indicator and label only, so the centre of a wide widget could miss.
        QTest::mouseClick(r, Qt::LeftButton, {}, QPoint(8, r->height() / 2));
        QVERIFY(r->isChecked());
        QCOMPARE(parts(f).btnFilial->isEnabled(), r == parts(f).rbtListaFili);
    }
    if (moduFili && !picked.isEmpty()) {
        // No search is made in branch mode, so the list is written straight into the shared
        // variable.
        stListFili = picked;
    } else if (!picked.isEmpty()) {
        m_dialogs.answerPickList(picked);
        QTest::mouseClick(parts(f).btnFilial, Qt::LeftButton);
    }
    m_dialogs.pickGiveUp();
    QTest::mouseClick(parts(f).btpMes, Qt::LeftButton);
    // Takes just the last entry, as a branch pick may stand before it. On an empty transcript
    // mid() gives an empty list and the comparison fails with a readable result.
    QCOMPARE(shown().mid(shown().size() - 1), QStringList{QStringLiteral("pick: Mês [gave up]")});
    // Read after the month search, since that search is what fills the parameter.
    QCOMPARE(stPCDFILIAL, expected);
    // the server took the list: these are the months of those branches
    QStringList listed;
    const host::Field *text = parts(f).cdsMesCard->fieldByName(QStringLiteral("DTMESCARD"));
    for (int i = 0; i < parts(f).cdsMesCard->recordCount(); ++i)
        listed << parts(f).cdsMesCard->valueAt(i, *text).toText();
    // Rows for 01/2030 are left out of the comparison; when there are none this does nothing.
    listed.removeAll(QStringLiteral("01/2030"));
    QCOMPARE(listed.join(QLatin1Char(' ')), months);
}

void TestPla07600Criteria::branchSearchKeepsWholeCodes_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("answer"); // empty: the operator gives up
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("f9"); // the search opened with F9 on "Lista" instead of its button
    // One leading underscore, then five characters for each code, so n codes take 1 + 5n. 399
    // codes take 1996 characters and 400 would take 2001, which is past the limit of 2000.
    QString many = QStringLiteral("_");
    for (int i = 1; i <= 401; ++i)
        many += QStringLiteral("%1_").arg(i, 4, 10, QLatin1Char('0'));
    QTest::newRow("first pick") << ""
                                << "_0001_0002_"
                                << "_0001_0002_" << false;
    QTest::newRow("a new pick replaces the list") << "_0001_"
                                                  << "_0002_"
                                                  << "_0002_" << false;
    QTest::newRow("F9 on Lista") << "_0001_"
                                 << "_0002_"
                                 << "_0002_" << true;
    // Giving up is a result of its own: the list must come back unchanged, not empty.
    QTest::newRow("given up, the list stays as it was") << "_0001_"
                                                        << ""
                                                        << "_0001_" << false;
    // 401 codes are 2006 characters: 399 whole codes stay
    QTest::newRow("longer than 2000 characters") << "" << many << many.left(1 + 399 * 5) << false;
}

// First picks a service under branch 0001, then replaces the branch list and checks the list, its
// display and the service selection. The service pick is needed so that the final check of an
// empty selection proves something.
void TestPla07600Criteria::branchSearchKeepsWholeCodes()
{
    QFETCH(QString, before);
    QFETCH(QString, answer);
    QFETCH(QString, after);
    QFETCH(bool, f9);
    TfrmAprovCardFil *f = open();
    QVERIFY(f);
    // services picked earlier belong to the branches picked earlier
    stListFili = QStringLiteral("_0001_");
    parts(f).rbtListaServ->click();
    m_dialogs.answerPickList(QStringLiteral("_000100001_"));
    if (f9)
        QTest::keyClick(parts(f).rbtListaServ, Qt::Key_F9);
    else
        parts(f).btnServico->click();
    // Confirms the starting point: a service is selected before the branch search begins.
    QCOMPARE(f->listServ(), QStringLiteral("_000100001_"));
    // the search leaves the focus on its choice
    QCOMPARE(QApplication::focusWidget(), parts(f).rbtListaServ);

    // Overwrites the "_0001_" used for the service search, so the branch search starts from the
    // row's own list.
    stListFili = before;
    m_dialogs.clearTranscript();
    // An empty answer in the table means giving up; a queued answer is the text the pick list
    // returns.
    if (answer.isEmpty())
        m_dialogs.pickListGiveUp();
    else
        m_dialogs.answerPickList(answer);
    if (f9)
        QTest::keyClick(parts(f).rbtListaFili, Qt::Key_F9);
    else
        QTest::mouseClick(parts(f).btnFilial, Qt::LeftButton);
    // the branches are read under the wait indicator, gone before the list is offered
    QCOMPARE(
        m_dialogs.transcriptText(true).split(QLatin1Char('\n')).mid(0, 2),
        (QStringList{QStringLiteral("wait: Verificando registros no servidor..."), QStringLiteral("wait: hidden")}));
    QCOMPARE(stListFili, after);
    QVERIFY(stListFili.size() <= 2000);
    // the pick is on show beside "Lista", the whole of it in the tooltip
    const QStringList codes = after.split(QLatin1Char('_'), Qt::SkipEmptyParts);
    // Checks the first two codes, for example "Lista: 0001, 0002", and leaves open how a longer
    // list is shortened.
    QVERIFY2(parts(f).rbtListaFili->text().startsWith(QStringLiteral("Lista: ")
                                                      + codes.mid(0, 2).join(QStringLiteral(", "))),
             qPrintable(parts(f).rbtListaFili->text()));
    QCOMPARE(parts(f).rbtListaFili->toolTip(), codes.join(QStringLiteral(", ")));
    // Holds for the given-up row as well: opening the branch search empties the picked services
    // even when the branches stay as they were.
    QCOMPARE(f->listServ(), QString());
    // the operator's branches were offered
    QCOMPARE(parts(f).cdsFilial->recordCount(), 3);
}

// The service search offers the services of the branches picked at that moment, each time.
void TestPla07600Criteria::serviceSearchFollowsTheBranches()
{
    // The service search is opened twice on one screen with a different branch list in between. A
    // result kept from the first search would be offered again and fail the comparison.
    TfrmAprovCardFil *f = open();
    QVERIFY(f);
    parts(f).rbtListaServ->click();
    QStringList offered;
    for (const QString &branches : {QStringLiteral("_0001_"), QStringLiteral("_0002_")}) {
        stListFili = branches;
        // Giving up leaves the query open with the rows that were offered, which the loop below
        // reads.
        m_dialogs.pickListGiveUp();
        parts(f).btnServico->click();
        host::TADOIBQuery *q = parts(f).qryServico;
        QStringList codes;
        for (q->first(); !q->eof(); q->next())
            codes << q->fieldByName(QStringLiteral("CDSERVICO"))->asString();
        offered << codes.join(QLatin1Char(' '));
    }
    // A code here is the branch followed by the service: "000200001" is service 00001 of branch
    // 0002.
    QCOMPARE(offered, (QStringList{"000100001 000100004 000100005", "000200001"}));
    QCOMPARE(stPCDFILIAL, QStringLiteral("_0002_"));
}

// Follows the choices through a typed group, then the group's name through typing, checking and
// searching. The order matters: each part starts from the state the one before it left.
void TestPla07600Criteria::typingAGroupGoesBackToAll()
{
    TfrmAprovCardFil *f = open();
    QVERIFY(f);
    // choosing the branch list goes back to every service and stays on the choice
    parts(f).rbtListaServ->click();
    parts(f).rbtListaFili->click();
    QVERIFY(parts(f).rbtTodosServ->isChecked());
    QVERIFY(!parts(f).btnServico->isEnabled());
    QCOMPARE(QApplication::focusWidget(), parts(f).rbtListaFili);
    // Puts both choices on their lists again, so that the jump back to all branches and all
    // services is visible after typing.
    stListFili = QStringLiteral("_0001_");
    parts(f).rbtListaServ->click();
    QVERIFY(parts(f).btnFilial->isEnabled());
    QVERIFY(parts(f).btnServico->isEnabled());
    focus(parts(f).medCdGrupFili);
    // Sends real key presses, as the operator would, rather than setting the text from code.
    QTest::keyClicks(parts(f).medCdGrupFili, QStringLiteral("capitais"));
    QVERIFY(parts(f).rbtTodaFili->isChecked());
    QVERIFY(parts(f).rbtTodosServ->isChecked());
    QVERIFY(!parts(f).btnFilial->isEnabled());
    QVERIFY(!parts(f).btnServico->isEnabled());
    // leaving the code fills it out and names the group
    focus(parts(f).cbbTipoCust);
    QCOMPARE(shown(), QStringList());
    // The code is turned to capitals and padded with blanks to ten characters: eight letters and
    // two blanks here, five and five for "NORTE" below.
    QCOMPARE(parts(f).medCdGrupFili->text(), QStringLiteral("CAPITAIS  "));
    QCOMPARE(parts(f).edtNmGrupFili->text(), QStringLiteral("Capitais"));

    // typing again: the name goes until the code is checked
    focus(parts(f).medCdGrupFili);
    QTest::keyClick(parts(f).medCdGrupFili, Qt::Key_Backspace);
    QCOMPARE(parts(f).edtNmGrupFili->text(), QString());

    // the group search lists the groups as the server has them now, and puts the picked one
    // in the same way
    QCOMPARE(m_fixture.exec({"UPDATE GRUPFILI SET NMGRUPFILI = 'Norte e Nordeste' WHERE CDGRUPFILI = 'NORTE'"}),
             QString());
    // Restores the name even when a check below returns early, because the company's data is
    // shared by the tests after this one.
    const auto restore = qScopeGuard(
        [this] { m_fixture.exec({"UPDATE GRUPFILI SET NMGRUPFILI = 'Região Norte' WHERE CDGRUPFILI = 'NORTE'"}); });
    // The row is looked for by its new name, so a group list read before the update would not
    // contain it.
    m_dialogs.pickWhere(QStringLiteral("NMGRUPFILI"), QStringLiteral("Norte e Nordeste"));
    QTest::mouseClick(parts(f).btpGrupFili, Qt::LeftButton);
    QCOMPARE(parts(f).medCdGrupFili->text(), QStringLiteral("NORTE     "));
    QCOMPARE(parts(f).edtNmGrupFili->text(), QStringLiteral("Norte e Nordeste"));
    QCOMPARE(QApplication::focusWidget(), parts(f).medCdGrupFili);
}

// The same month appears under three date formats that differ in separator and in the digits of
// the year.
void TestPla07600Criteria::monthListUnderTheSystemsDateFormat_data()
{
    // the server sends "MM/yyyy"; the list shows the month in the system's own short form
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("march"); // the text of March 2024
    QTest::addColumn<QString>("name");
    QTest::newRow("pt_BR") << "pt_BR"
                           << "03/2024" << QStringLiteral("março");
    QTest::newRow("en_US") << "en_US"
                           << "03/24"
                           << "March";
    QTest::newRow("de_DE") << "de_DE"
                           << "03.24" << QStringLiteral("März");
}

// Searches the month under each locale and checks the picked text, the month's name and the date
// that reaches the field.
void TestPla07600Criteria::monthListUnderTheSystemsDateFormat()
{
    QFETCH(QString, locale);
    QFETCH(QString, march);
    QFETCH(QString, name);
    // A default-constructed QLocale takes the present default, so this keeps the value to put
    // back.
    const QLocale before;
    // The default locale holds for the whole process. It is changed before the screen opens and
    // restored by the guard below, also after a failed check.
    QLocale::setDefault(QLocale(locale));
    const auto restore = qScopeGuard([&] { QLocale::setDefault(before); });
    TfrmAprovCardFil *f = open();
    QVERIFY(f);
    m_dialogs.answerPickList(QStringLiteral("_0001_"));
    parts(f).btnFilial->click();
    m_dialogs.clearTranscript();
    // The row is found by the text it shows, so the pick works only if the list was rewritten in
    // the locale's form.
    m_dialogs.pickWhere(QStringLiteral("DTMESCARD"), march);
    QTest::mouseClick(parts(f).btpMes, Qt::LeftButton);
    QCOMPARE(shown().constLast(), QStringLiteral("pick: Mês [DTMESCARD = %1]").arg(march));
    QCOMPARE(waits(), QStringList{"6 Verificando registros no servidor..."});
    QCOMPARE(f->listServ(), QString()); // the month search leaves the service selection as it was
    host::ClientDataSet *months = parts(f).cdsMesCard;
    QCOMPARE(months->fieldByName(QStringLiteral("NMMES"))->asString(), name);
    // A month is held as its first day, whatever form its text has.
    QCOMPARE(parts(f).depMesCard->GetDate(), QDate(2024, 3, 1));
    QCOMPARE(parts(f).depMesCard->text(), QStringLiteral("03/2024")); // the field's own form
    QCOMPARE(QApplication::focusWidget(), parts(f).depMesCard);
    // every row was rewritten: next month's row too
    const QString format = TfrmAprovCardFil::FormatoMes(QLocale().dateFormat(QLocale::ShortFormat));
    // locate() also makes the row found the current one, which the check of the month's name then
    // reads.
    QVERIFY(months->locate(QStringLiteral("DTMESCARD"), {QLocale().toString(nextMonth(), format)}));
    QCOMPARE(months->fieldByName(QStringLiteral("NMMES"))->asString(),
             QLocale().monthName(nextMonth().month(), QLocale::LongFormat));
}

void TestPla07600Criteria::typedMonth_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("loads");
    const QString next = nextMonth().toString(QStringLiteral("MM/yyyy"));
    QTest::newRow("month and year") << next << true;
    // A full date is refused although its month exists: the field takes month and year only.
    QTest::newRow("a day before it") << QStringLiteral("01/") + next << false;
    QTest::newRow("no such month") << "13/2024" << false;
}

// The month is typed as the month list shows it, MM/yyyy; leaving it for the grid loads that
// month, anything else stays to be corrected.
void TestPla07600Criteria::typedMonth()
{
    QFETCH(QString, typed);
    QFETCH(bool, loads);
    TfrmAprovCardFil *f = open();
    QVERIFY(f);
    focus(parts(f).cbbTipoCust);
    // Choosing all branches satisfies the checks before the month, so the month alone decides
    // whether the grid loads.
    parts(f).rbtTodaFili->click();
    focus(parts(f).depMesCard);
    QTest::keyClicks(parts(f).depMesCard, typed);
    focus(parts(f).dbgDados);
    if (loads) {
        QCOMPARE(shown(), QStringList());
        QCOMPARE(parts(f).depMesCard->GetDate(), nextMonth());
        QVERIFY(parts(f).cdsAprovCardFil->active() && !parts(f).cdsAprovCardFil->isEmpty());
    } else {
        // The message quotes the text exactly as typed, which shows that the field did not rewrite
        // it first.
        QCOMPARE(shown(), QStringList{QStringLiteral("error: Data inválida: %1.").arg(typed)});
        QCOMPARE(QApplication::focusWidget(), parts(f).depMesCard);
        QVERIFY(!parts(f).cdsAprovCardFil->active());
    }
}

// The month format keeps the order and the separator of the short date, drops the day, and widens
// a single "M" to "MM". An empty month column means that only the general rules are checked.
void TestPla07600Criteria::monthFormatOfShortDateFormats_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("month");
    QTest::newRow("dd/MM/yyyy") << "dd/MM/yyyy"
                                << "MM/yyyy";
    QTest::newRow("d/M/yyyy") << "d/M/yyyy"
                              << "MM/yyyy";
    QTest::newRow("M/d/yyyy") << "M/d/yyyy"
                              << "MM/yyyy";
    QTest::newRow("yyyy-MM-dd") << "yyyy-MM-dd"
                                << "yyyy-MM";
    QTest::newRow("dd.MM.yy") << "dd.MM.yy"
                              << "MM.yy";
    // the short formats of some systems, as March 2024 then shows
    for (const char *name : {"pt_BR", "en_US", "de_DE", "ja_JP", "fr_FR"}) {
        const QLocale locale{QString::fromLatin1(name)};
        // The formats come from Qt's locale data, so the row records no exact result; the format
        // is put in the row's name to make a failure readable.
        QTest::addRow("%s: %s", name, qPrintable(locale.dateFormat(QLocale::ShortFormat)))
            << locale.dateFormat(QLocale::ShortFormat) << QString();
    }
}

void TestPla07600Criteria::monthFormatOfShortDateFormats()
{
    QFETCH(QString, format);
    QFETCH(QString, month);
    // Called on the class without a screen, as the result depends on the format text alone.
    const QString made = TfrmAprovCardFil::FormatoMes(format);
    if (!month.isEmpty())
        QCOMPARE(made, month);
    // whatever the system, the month shows without its day and with two digits
    const QString text = QLocale::c().toString(QDate(2024, 3, 9), made);
    // 9 March 2024 has different digits for day, month and year. "03" needs a two-digit month,
    // since "M" alone would give "3", and "09" would betray a day left in the format.
    QVERIFY2(text.contains(QLatin1String("03")) && !text.contains(QLatin1String("09")), qPrintable(text));
    // "24" is found with either a two-digit or a four-digit year.
    QVERIFY2(text.contains(QLatin1String("24")), qPrintable(text));
}

// Supplies main() with an application object. The .moc include below is needed because the
// Q_OBJECT class is declared in a .cpp.
QTEST_MAIN(TestPla07600Criteria)
#include "tst_pla07600_criteria.moc"
