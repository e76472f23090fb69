// The approval screen's frame and set-up, linked directly, inside a real document area,
// against the real planning-server and the read-only database module on its SQLite file.

#include "Cli_pla07600.h"
#include "approval_screen_parts.h"
#include "Pkg_pla07600.h"
#include "module_fixture.h"
#include "overlapping_children.h"

#include "host/data/client_data_set.h"
#include "host/data/data_source.h"
#include "host/db/adoib_query.h"
#include "host/db/dtm_db_geral.h"
#include "host/net/net_connection.h"
#include "host/services/cost_types.h"
#include "host/services/operation.h"
#include "host/context/services.h"
#include "host/ui/widgets/btn_pesquisa.h"
#include "host/ui/widgets/data_grid.h"
#include "host/ui/widgets/data_memo.h"
#include "host/ui/widgets/date_edit_plus.h"
#include "scripted_dialogs.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QRadioButton>
#include <QTcpServer>
#include <QTest>

using namespace pla07600;

// Opens the approval screen the way the host does, through IniProc with a logged-in session, and
// checks what the set-up leaves behind: sub-window, connections, branch list, cost types, locks,
// focus and the dialogs shown. init gives each test a new document area and installs the shared
// services; cleanup finalises the unit and takes them away again. Dialogs are scripted, so a test
// reads messages from a transcript instead of a window. Tests about captions, texts and queries
// build the form directly and need no login.
class TestPla07600 : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void iniProcOpensOneScreenAndClosingEndsIt();
    void freshScreenKeepsTheBranchListAndStartsItsOwnState();
    void branchModeLocksGroupAndBranch_data();
    void branchModeLocksGroupAndBranch();
    void operatorWithoutTheRightNeverGetsCancel_data();
    void operatorWithoutTheRightNeverGetsCancel();
    void costTypeOfTheBranchIsChosen();
    void failedSetUpStillOpensTheScreenAndClosesTheCostModule_data();
    void failedSetUpStillOpensTheScreenAndClosesTheCostModule();
    void screenDestroyedWithoutClosingIsNotOpen();
    void serverDownAtSetUpKeepsBranchModeAndRetriesTheCostTypes();
    void controlsStartInTheirState_data();
    void controlsStartInTheirState();
    void tabGoesThroughTheCriteriaThenTheGrid();
    void opensLaidOutWhole();
    void catalogueTextsComeOutExactly_data();
    void catalogueTextsComeOutExactly();
    void queriesHoldEveryDialect();
    void serviceQueryRunsOnTheDatabase();

private:
    // With moduFili set, the session is in branch mode, where the screen is tied to the session's
    // own branch.
    void logIn(const QString &operador, const QString &filial, bool moduFili = false);
    QStringList errors() const;

    ModuleFixture m_fixture;
    host::TdtmDBGeral m_db;
    host::ScriptedDialogs m_dialogs;
    host::Services m_services;
    // Owns the sub-windows the screens live in. It is replaced for each test, so no window carries
    // over.
    std::unique_ptr<QMdiArea> m_area;
};

// The fixture answers with an error text, empty on success. The module database opens the
// fixture's own file, so statements run through the fixture are seen by the screen's queries as
// well.
void TestPla07600::initTestCase()
{
    const QString failed = m_fixture.setUp();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    m_db.open(host::TdtmDBGeral::Config::sqlite(m_fixture.database()));
}

// Runs before every test and every data row. The dialogs and services objects live as long as the
// test class, so the transcript is cleared and the pointer to the new area is set each time.
void TestPla07600::init()
{
    m_area = std::make_unique<QMdiArea>();
    m_area->resize(1000, 600);
    m_area->show();
    m_dialogs.clearTranscript();
    m_services.setDialogs(&m_dialogs);
    m_services.setMdiArea(m_area.get());
    m_services.setDatabase(&m_db);
    host::Services::install(&m_services);
    // The two branch lists are globals that opening a screen does not reset; without this a list
    // from one test would reach the next.
    stListFili.clear();
    stPCDFILIAL.clear();
}

// The order matters: the unit is finalised while the area and the services still exist, then the
// area goes, and the services are uninstalled last. The checks in between ask that no scripted
// answer is left unused and that no wait indicator stays up.
void TestPla07600::cleanup()
{
    // what the unit's finalisation does when the module unloads
    finalizeUnit();
    QVERIFY(!frmAprovCardFil);
    m_area.reset();
    QCOMPARE(m_dialogs.pendingAnswers(), 0);
    QVERIFY(!m_dialogs.waitShown());
    host::Services::install(nullptr);
}

void TestPla07600::logIn(const QString &operador, const QString &filial, bool moduFili)
{
    const host::Session s = m_fixture.login(operador, filial, moduFili);
    QVERIFY(s.loggedIn());
    m_services.setSession(s);
}

// Gives each transcript entry as "kind: text", leaving out the wait indicator. Questions and
// notices would be listed too, so comparing with an empty list means that no dialog at all
// appeared.
QStringList TestPla07600::errors() const
{
    QStringList out;
    for (const host::ScriptedDialogs::Entry &e : m_dialogs.transcript())
        if (e.kind != QLatin1String("wait"))
            out << e.kind + QStringLiteral(": ") + e.text;
    return out;
}

void TestPla07600::iniProcOpensOneScreenAndClosingEndsIt()
{
    logIn(QStringLiteral("ANA"), QStringLiteral("0001"));
    // The second call must find the screen already open, hence one sub-window and not two.
    IniProc();
    IniProc();
    QCOMPARE(errors(), QStringList());
    QCOMPARE(m_area->subWindowList().size(), 1);
    // A guarded pointer, because the form is deleted later in this test; it turns null by itself
    // and so shows when that happened.
    QPointer<TfrmAprovCardFil> first = frmAprovCardFil;
    QVERIFY(first);
    QVERIFY(boCriado);
    QCOMPARE(m_area->subWindowList().constFirst()->widget(), first.data());
    QCOMPARE(m_area->subWindowList().constFirst()->windowTitle(), QStringLiteral("Aprovação do Cardápio pela Filial"));
    QCOMPARE(first->lblCodTela->text(), QStringLiteral("PLA07600"));
    // it opens larger than its smallest size, within the document area
    QVERIFY(first->size().width() >= 780 && first->size().height() >= 355);
    QCOMPARE(first->minimumSize(), QSize(780, 355));
    const QSize frame = m_area->subWindowList().constFirst()->size() - first->size();
    QVERIFY2(frame.width() < 30 && frame.height() < 60, "the window frame fits the screen");
    QVERIFY(first->netAprovCardFili->connected());
    // The cost types have a connection of their own, which set-up opens and closes again, while
    // the approval connection stays open as long as the screen does.
    QVERIFY(!parts(first).netCustProd->connected());

    QTest::mouseClick(first->sbtCancel, Qt::LeftButton);
    // The flag must drop during the click, before the form is destroyed, as the deletion itself
    // waits for the event loop.
    QVERIFY(!boCriado);
    if (first) // destroyed later, once the event loop runs
        QVERIFY(!first->netAprovCardFili->connected());
    // Keeps the event loop turning until the deferred deletion has run; a plain check here would
    // come too early.
    QTRY_VERIFY(first.isNull());
    QVERIFY(!frmAprovCardFil);
    QVERIFY(m_area->subWindowList().isEmpty());

    // The next screen's connection takes host and port from the session whenever it opens.
    IniProc();
    QCOMPARE(errors(), QStringList());
    QVERIFY(frmAprovCardFil);
    QVERIFY(frmAprovCardFil != first);
    QVERIFY(boCriado);
    host::TNetConnection *net = frmAprovCardFil->netAprovCardFili;
    QVERIFY(net->connected());
    QCOMPARE(net->host(), QStringLiteral("127.0.0.1"));
    QCOMPARE(net->port(), m_fixture.server().port());
    // Closing first matters, since the address is read when the connection opens. The saved port
    // is put back afterwards so that the last open can succeed.
    net->close();
    const int port = m_services.session().webPort;
    m_services.session().webPort = 1; // nothing listens there
    QVERIFY_THROWS_EXCEPTION(host::ServerError, net->open());
    // The port has already changed although the open failed, which shows that the session was read
    // before the attempt and not when the screen was created.
    QCOMPARE(net->port(), 1);
    m_services.session().webPort = port;
    net->open();
    QVERIFY(net->connected());
}

void TestPla07600::freshScreenKeepsTheBranchListAndStartsItsOwnState()
{
    logIn(QStringLiteral("ANA"), QStringLiteral("0001"));
    stListFili = QStringLiteral("_0001_0002_");
    stPCDFILIAL = QStringLiteral("_0001_0002_");
    IniProc();
    QCOMPARE(errors(), QStringList());
    // Both lists were filled before the screen opened and must come through unchanged, unlike the
    // service list, the mark-all flag and the plan number, which belong to the form and start
    // fresh.
    QCOMPARE(stListFili, QStringLiteral("_0001_0002_"));
    QCOMPARE(stPCDFILIAL, QStringLiteral("_0001_0002_"));
    QCOMPARE(frmAprovCardFil->listServ(), QString());
    QCOMPARE(frmAprovCardFil->marcaTodos(), QStringLiteral("N"));
    QCOMPARE(frmAprovCardFil->nrConsPlan(), QString());
    QVERIFY(!parts(frmAprovCardFil).cdsAprovCardFil->active());
}

void TestPla07600::branchModeLocksGroupAndBranch_data()
{
    QTest::addColumn<QString>("filial");
    QTest::addColumn<bool>("moduFili");
    QTest::addColumn<QString>("listFili");
    QTest::addColumn<QString>("firstInput"); // where typing goes as the screen opens
    // Both rows start from the list "_0001_0002_". Branch mode cuts it to the session's branch,
    // "_0001_", and as the group and branch inputs are locked, typing begins at the month.
    QTest::newRow("branch mode replaces the list left behind") << "0001" << true << "_0001_"
                                                               << "depMesCard";
    QTest::newRow("without branch mode the list stays") << "0001" << false << "_0001_0002_"
                                                        << "medCdGrupFili";
}

void TestPla07600::branchModeLocksGroupAndBranch()
{
    QFETCH(QString, filial);
    QFETCH(bool, moduFili);
    QFETCH(QString, listFili);
    QFETCH(QString, firstInput);
    logIn(QStringLiteral("ANA"), filial, moduFili);
    stListFili = QStringLiteral("_0001_0002_");
    IniProc();
    QCOMPARE(errors(), QStringList());
    TfrmAprovCardFil *f = frmAprovCardFil;
    QCOMPARE(stListFili, listFili);
    const QList<QWidget *> locked = {parts(f).lblGrupFili, parts(f).medCdGrupFili, parts(f).btpGrupFili,
                                     parts(f).grbFilial,   parts(f).rbtTodaFili,   parts(f).rbtListaFili,
                                     parts(f).btnFilial};
    // One comparison serves both rows: enabled must be the opposite of branch mode, so true
    // against true fails, as does false against false.
    for (QWidget *w : locked)
        QVERIFY2(w->isEnabled() != moduFili, qPrintable(w->objectName()));
    // A locked edit takes the button colour as its background, so that it looks locked; an open
    // one stays white.
    const QColor base = parts(f).medCdGrupFili->palette().color(QPalette::Base);
    QCOMPARE(base, moduFili ? QPalette().color(QPalette::Button) : QColor(Qt::white));
    // the other criteria stay open to the operator
    for (QWidget *w : std::initializer_list<QWidget *>{parts(f).grbServico, parts(f).rbtTodosServ, parts(f).depMesCard,
                                                       parts(f).btpMes, parts(f).cbbTipoCust})
        QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));
    // This asks the form which child would get the focus, which has an answer even while the
    // window is not active. The application-wide check further down needs an active window.
    QCOMPARE(f->focusWidget() ? f->focusWidget()->objectName() : QString(), firstInput);
    // and the operator finds it there once the screen is active
    m_area->setActiveSubWindow(f->subWindow());
    // The wait is on the area because it is the top-level window here; the screen is only a child
    // within it.
    QVERIFY(QTest::qWaitForWindowActive(m_area.get()));
    QTRY_VERIFY(QApplication::focusWidget());
    QCOMPARE(QApplication::focusWidget()->objectName(), firstInput);
    // the branches the list holds are on show
    QCOMPARE(parts(f).rbtListaFili->text(),
             moduFili ? QStringLiteral("Lista: 0001") : QStringLiteral("Lista: 0001, 0002"));
}

void TestPla07600::operatorWithoutTheRightNeverGetsCancel_data()
{
    QTest::addColumn<QString>("operador");
    QTest::addColumn<QString>("asked"); // the operator the screen asks about; the session's when empty
    QTest::addColumn<bool>("access");
    QTest::addColumn<QString>("error"); // shown once; none when empty
    QTest::newRow("with the cancel right") << "ANA"
                                           << "" << true << "";
    // Lacking the right is an ordinary answer and not an error: no message is expected, and the
    // cost types are still read.
    QTest::newRow("without it") << "BIA"
                                << "" << false << "";
    // the server refuses the question: no right, the refusal shown, the screen opens
    QTest::newRow("question refused by the server")
        << "ANA"
        << "BIA" << false << "error: verificaAcessoOper: o argumento 1 deve ser o operador da sessão";
}

void TestPla07600::operatorWithoutTheRightNeverGetsCancel()
{
    QFETCH(QString, operador);
    QFETCH(QString, asked);
    QFETCH(bool, access);
    QFETCH(QString, error);
    logIn(operador, QStringLiteral("0001"));
    // The operator is swapped only in the local session after the login. The server still knows
    // ANA, so a question about BIA is refused.
    if (!asked.isEmpty()) {
        host::Session s = host::currentSession();
        s.operador = asked;
        m_services.setSession(s);
    }
    IniProc();
    QCOMPARE(errors(), error.isEmpty() ? QStringList() : QStringList{error});
    QVERIFY(frmAprovCardFil);
    QCOMPARE(m_area->subWindowList().size(), 1);
    // A refused question must read as no right, the same as a plain negative answer.
    QCOMPARE(frmAprovCardFil->OperadorTemAcesso(), access);
    // a refusal ends the set-up before the cost types are read
    QCOMPARE(parts(frmAprovCardFil).cbbTipoCust->count() > 0, error.isEmpty());
    QVERIFY(!parts(frmAprovCardFil).netCustProd->connected());
    QVERIFY(!m_dialogs.waitShown());
    // enabling it belongs to the grid; after set-up both actions wait for rows
    QVERIFY(!parts(frmAprovCardFil).sbtCancela->isEnabled());
    QVERIFY(!frmAprovCardFil->sbtConfirma->isEnabled());
}

// Checks that the branch's cost type is found by code and not by name, and that its position in
// the list, its number and its code agree: index 2, number 3, code "03".
void TestPla07600::costTypeOfTheBranchIsChosen()
{
    // a second cost type of the same name: only the branch's code tells them apart
    QCOMPARE(m_fixture.exec(
                 {QStringLiteral("INSERT INTO TIPOCUSTO (CDTIPOCUSTO, NMTIPOCUSTO) VALUES ('02', 'Última compra')")}),
             QString());
    // Runs on each way out, a failed check included. The database is shared by all tests, and a
    // leftover row would upset the count of two that the failed set-up test expects.
    const auto undo =
        qScopeGuard([&] { m_fixture.exec({QStringLiteral("DELETE FROM TIPOCUSTO WHERE CDTIPOCUSTO = '02'")}); });
    logIn(QStringLiteral("ANA"), QStringLiteral("0001"));
    IniProc();
    QCOMPARE(errors(), QStringList());
    QComboBox *combo = parts(frmAprovCardFil).cbbTipoCust;
    QCOMPARE(combo->count(), 3);
    QCOMPARE(combo->itemText(0), QStringLiteral("Custo médio"));
    QCOMPARE(combo->itemText(1), QStringLiteral("Última compra"));
    QCOMPARE(combo->itemText(2), QStringLiteral("Última compra"));
    // Index 1 carries the same text, so a search by name would stop there and pick code 02.
    QCOMPARE(combo->currentIndex(), 2);
    QCOMPARE(host::NumeroTipoCusto(combo->currentIndex()), 3);
    QCOMPARE(parts(frmAprovCardFil).cdsParametros->fieldByName(QStringLiteral("CDTIPOCUSTO"))->asString(),
             QStringLiteral("03"));
    QVERIFY(parts(frmAprovCardFil).qryParamGeral->active());
    QVERIFY(!parts(frmAprovCardFil).netCustProd->connected());
    // The cost module must be gone as well as its connection closed; it is needed only while the
    // list is read.
    QVERIFY(!host::dtmCustProd);
    // Passing means that it returns without throwing and shows nothing. With no type chosen the
    // same call ends in host::Abort.
    frmAprovCardFil->Vd_TipoCusto(); // a chosen cost type passes
    QCOMPARE(errors(), QStringList());
}

// Set-up runs against an address where nothing answers. What comes from the session must still
// hold, what comes from the server must stay empty, and a later check must fetch the cost types
// without the screen being reopened.
void TestPla07600::serverDownAtSetUpKeepsBranchModeAndRetriesTheCostTypes()
{
    logIn(QStringLiteral("ANA"), QStringLiteral("0001"), true);
    const host::Session up = host::currentSession();
    host::Session down = up;
    {
        // Listening lets the system pick a free port; the server closes at the end of the block,
        // which leaves a port number that refuses connections.
        QTcpServer closed; // a port where nobody listens
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        down.webPort = closed.serverPort();
    }
    // Host and port both differ from the good session, so the comparison at the end would catch
    // either one being kept from the failed attempt.
    down.webUrl = QStringLiteral("servidor-antigo.invalid"); // neither host nor port may linger
    m_services.setSession(down);
    stListFili = QStringLiteral("_0001_0002_");
    IniProc();
    TfrmAprovCardFil *f = frmAprovCardFil;
    QVERIFY(f);
    // One failure, one message: the later steps of set-up must not each report the same lost
    // server.
    QCOMPARE(errors().size(), 1);
    QVERIFY2(errors().value(0).startsWith(QStringLiteral("error: Não foi possível conectar")),
             qPrintable(errors().value(0)));
    // the session's branch mode holds all the same
    QVERIFY(!parts(f).medCdGrupFili->isEnabled());
    QVERIFY(!parts(f).rbtListaFili->isEnabled());
    QCOMPARE(stListFili, QStringLiteral("_0001_"));
    QCOMPARE(parts(f).cbbTipoCust->count(), 0);
    QVERIFY(!f->OperadorTemAcesso()); // no answer to the right is no right

    // the server back: the next load reads the cost types and the branch's choice
    m_services.setSession(up);
    m_dialogs.clearTranscript();
    // With the list still empty, the check reads it again before judging the choice. This is the
    // way back after a failed set-up.
    f->Vd_TipoCusto();
    QCOMPARE(errors(), QStringList());
    QVERIFY(parts(f).cbbTipoCust->count() > 0);
    QCOMPARE(parts(f).cbbTipoCust->currentText(), QStringLiteral("Última compra"));
    QCOMPARE(parts(f).netCustProd->host(), up.webUrl);
    QCOMPARE(parts(f).netCustProd->port(), up.webPort);
}

void TestPla07600::failedSetUpStillOpensTheScreenAndClosesTheCostModule_data()
{
    QTest::addColumn<QString>("filial");
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("costTypes");
    // The last column tells how far set-up got. Two types mean that the list was read before the
    // failure, while 0 means that the list itself was refused.
    QTest::newRow("branch without planning parameters")
        << "0002" << QStringList{} << "error: Parâmetros do planejamento não cadastrados para a filial 0002." << 2;
    // The bare prefix stands for a text that comes from the server; the test then asks only that
    // something follows it.
    QTest::newRow("branch the operator may not use") << "0003" << QStringList{} << "error: " << 2;
    // Codes must be numeric, as the position in the list and the number are derived from each
    // other. One bad code rejects the whole list, not just its own row.
    QTest::newRow("cost type list unreadable")
        << "0001" << QStringList{"INSERT INTO TIPOCUSTO (CDTIPOCUSTO, NMTIPOCUSTO) VALUES ('XX', 'Sem número')"}
        << "error: O tipo de custo \"XX\" não tem código numérico." << 0;
}

void TestPla07600::failedSetUpStillOpensTheScreenAndClosesTheCostModule()
{
    QFETCH(QString, filial);
    QFETCH(QStringList, statements);
    QFETCH(QString, error);
    QFETCH(int, costTypes);
    // An empty statement list is accepted and changes nothing, so the rows that need no extra data
    // pass through here too.
    QCOMPARE(m_fixture.exec(statements), QString());
    // The clean-up runs for every row; where nothing was inserted, the statement simply deletes
    // nothing.
    const auto undo =
        qScopeGuard([&] { m_fixture.exec({QStringLiteral("DELETE FROM TIPOCUSTO WHERE CDTIPOCUSTO = 'XX'")}); });
    logIn(QStringLiteral("ANA"), filial);
    IniProc();

    // shown once, with the server's own text where it gave one
    const QStringList shown = errors();
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown.constFirst().startsWith(error), qPrintable(shown.constFirst()));
    if (error == QLatin1String("error: "))
        QVERIFY(shown.constFirst().size() > error.size());
    QVERIFY(frmAprovCardFil);
    QVERIFY(boCriado);
    QCOMPARE(m_area->subWindowList().size(), 1);
    QVERIFY(frmAprovCardFil->netAprovCardFili->connected());
    QVERIFY(!parts(frmAprovCardFil).netCustProd->connected());
    QVERIFY(!host::dtmCustProd);
    QVERIFY(!m_dialogs.waitShown());
    // the combo keeps the cost types it got, none chosen, and no parameters were loaded
    QCOMPARE(parts(frmAprovCardFil).cbbTipoCust->count(), costTypes);
    // No choice at all, instead of the first type by default, so that nothing is costed with a
    // type nobody picked.
    QCOMPARE(parts(frmAprovCardFil).cbbTipoCust->currentIndex(), -1);
    QVERIFY(!parts(frmAprovCardFil).cdsParametros->active());

    // so the cost-type check refuses and puts the focus where it is chosen
    m_dialogs.clearTranscript();
    // The focus check below goes by the application's focus widget, which exists only while one of
    // its windows is active.
    frmAprovCardFil->activateWindow();
    if (costTypes == 0) {
        // no list was read: the check reads it again, and fails as the set-up did
        QVERIFY_THROWS_EXCEPTION(std::exception, frmAprovCardFil->Vd_TipoCusto());
    } else {
        // Here the check shows its own message and then leaves through host::Abort. In the other
        // branch the reading error itself comes out of the call.
        QVERIFY_THROWS_EXCEPTION(host::Abort, frmAprovCardFil->Vd_TipoCusto());
        QCOMPARE(errors(), QStringList{QStringLiteral("error: Tipo de custo deve ser informado.")});
    }
    QTRY_COMPARE(QApplication::focusWidget(), parts(frmAprovCardFil).cbbTipoCust);

    // run without the host's guard, the set-up itself hides its wait indicator on the way out
    m_dialogs.clearTranscript();
    // Called directly, so the exception reaches the test. Through IniProc the same failure ends as
    // one message and an open screen.
    QVERIFY_THROWS_EXCEPTION(std::exception, frmAprovCardFil->FormCreate());
    QVERIFY(!m_dialogs.waitShown());
    QVERIFY(!m_dialogs.transcript().isEmpty());
    // The last entry has to be the indicator being hidden: set-up must take it down itself while
    // the exception passes, and show nothing afterwards.
    QCOMPARE(m_dialogs.transcript().constLast().answer, QStringLiteral("hidden"));
    QVERIFY(!parts(frmAprovCardFil).netCustProd->connected());
}

void TestPla07600::screenDestroyedWithoutClosingIsNotOpen()
{
    // the host destroys what is left of the screens before it unloads the module
    logIn(QStringLiteral("ANA"), QStringLiteral("0001"));
    IniProc();
    // Deletes the window without the cancel button or a close, so the global pointer and the
    // created flag can only be reset by the form's destruction. If either stayed set, the next
    // IniProc would take the screen for open.
    delete m_area->subWindowList().constFirst();
    QVERIFY(!frmAprovCardFil);
    QVERIFY(!boCriado);
    IniProc();
    QVERIFY(frmAprovCardFil);
    QCOMPARE(m_area->subWindowList().size(), 1);

    // Filled on purpose, so that the empty lists after Finalize show that they were cleared and
    // not merely never used.
    stListFili = QStringLiteral("_0001_");
    stPCDFILIAL = QStringLiteral("_0001_");
    Finalize();
    QVERIFY(!frmAprovCardFil);
    QVERIFY(!boCriado);
    QVERIFY(m_area->subWindowList().isEmpty());
    QCOMPARE(stListFili, QString());
    QCOMPARE(stPCDFILIAL, QString());
    QCOMPARE(errors(), QStringList());
}

void TestPla07600::controlsStartInTheirState_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text"); // caption, or hint for buttons
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("checked"); // -1: not a check control
    // The row title doubles as the object name to look up. Captions go through UTF-8 because of
    // their accents. Leaving out the last argument gives -1, which skips the checked test.
    auto row = [](const char *name, const char *text, bool enabled, int checked = -1) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromUtf8(text) << enabled << checked;
    };
    row("lblGrupFili", "Agrupamento de Filiais", true);
    row("btpGrupFili", "Pesquisar", true);
    row("edtNmGrupFili", "", false);
    row("grbFilial", "Filial", true);
    row("rbtTodaFili", "Todos", true, 0);
    row("rbtListaFili", "Lista", true, 1);
    row("btnFilial", "Pesquisar", true);
    row("grbServico", "Serviço", true);
    row("rbtTodosServ", "Todos", true, 1);
    row("rbtListaServ", "Lista", true, 0);
    row("btnServico", "Pesquisar", false);
    row("grbCardapio", "Cardápio de", true);
    row("btpMes", "Pesquisar", true);
    row("grbTipoCusto", "Tipo de Custo", true);
    row("grbObs", "Observação geral", true);
    row("sbtConfirma", "Confirmar", false);
    row("sbtCancela", "Cancelar", false);
    row("sbtImprimir", "Imprimir", true);
}

void TestPla07600::controlsStartInTheirState()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(bool, enabled);
    QFETCH(int, checked);
    // Built without IniProc, so neither login nor server plays a part: these are the states the
    // form gives its controls by itself.
    TfrmAprovCardFil screen;
    QWidget *w = screen.findChild<QWidget *>(name);
    QVERIFY(w);
    QString shown;
    // The order of the casts counts. A radio button is also a QAbstractButton, so it must be tried
    // first to be read by its caption; the other buttons are read by their tool tip.
    if (auto *l = qobject_cast<QLabel *>(w))
        shown = l->text();
    else if (auto *g = qobject_cast<QGroupBox *>(w))
        shown = g->title();
    else if (auto *r = qobject_cast<QRadioButton *>(w))
        shown = r->text();
    else if (auto *b = qobject_cast<QAbstractButton *>(w))
        shown = b->toolTip();
    else if (auto *e = qobject_cast<QLineEdit *>(w))
        shown = e->text();
    QCOMPARE(shown, text);
    QCOMPARE(w->isEnabled(), enabled);
    if (checked >= 0)
        QCOMPARE(qobject_cast<QAbstractButton *>(w)->isChecked(), checked == 1);
    if (qobject_cast<QGroupBox *>(w) || qobject_cast<QRadioButton *>(w) || name == QLatin1String("lblGrupFili"))
        QVERIFY(w->font().bold());
}

void TestPla07600::tabGoesThroughTheCriteriaThenTheGrid()
{
    // A form that is never shown is enough for the fixed properties; the walk through the controls
    // needs the one opened below.
    TfrmAprovCardFil screen;
    QCOMPARE(parts(&screen).medCdGrupFili->maxLength(), 10);
    QVERIFY(parts(&screen).depMesCard->text().isEmpty());
    QCOMPARE(parts(&screen).depMesCard->validColor(), QColor(Qt::blue));
    QCOMPARE(parts(&screen).btpGrupFili->title(), QStringLiteral("Agrupamento de Filiais"));
    QCOMPARE(parts(&screen).btpGrupFili->emptyError(), QStringLiteral("Não há Agrupamento de Filiais cadastrado."));
    QCOMPARE(parts(&screen).btpMes->title(), QStringLiteral("Mês"));
    QCOMPARE(parts(&screen).btpMes->emptyError(), QStringLiteral("Não há cardápio cadastrado."));
    QCOMPARE(parts(&screen).panTop->height(), 142);

    // the walk passes every check on the way, so the last step loads the month into the grid
    logIn(QStringLiteral("ANA"), QStringLiteral("0001"));
    stListFili = QStringLiteral("_0001_");
    IniProc();
    TfrmAprovCardFil &open = *frmAprovCardFil;
    // Without a month the walk would stop at the month check, and the grid would have nothing to
    // load.
    parts(&open).depMesCard->SetDate(QDate(2024, 3, 1));
    open.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_area.get()));
    // The starting point is set by hand, so the first expected stop is the control after this one.
    parts(&open).medCdGrupFili->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), parts(&open).medCdGrupFili);
    // disabled controls are passed over; a box of radio buttons is one stop
    const QList<QWidget *> expected = {parts(&open).btpGrupFili, parts(&open).grbFilial,  parts(&open).btnFilial,
                                       parts(&open).grbServico,  parts(&open).depMesCard, parts(&open).btpMes,
                                       parts(&open).cbbTipoCust, parts(&open).dbgDados,   parts(&open).dbmObs};
    for (QWidget *next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget *now = QApplication::focusWidget();
        // Which radio button takes the focus depends on the one that is checked, so the enclosing
        // box is compared instead.
        if (qobject_cast<QRadioButton *>(now))
            now = now->parentWidget();
        QCOMPARE(now, next);
    }
    QCOMPARE(errors(), QStringList());
    // Nobody asks for the data in this test, so an open data set shows that moving on to the grid
    // loaded it.
    QVERIFY(parts(&open).cdsAprovCardFil->active());
}

// As it opens: every control of the criteria inside its box and clear of its neighbours, the
// two mark images hidden, and the grid's titles whole.
void TestPla07600::opensLaidOutWhole()
{
    logIn(QStringLiteral("ANA"), QStringLiteral("0001"));
    IniProc();
    TfrmAprovCardFil *f = frmAprovCardFil;
    QVERIFY(f);
    // Sizes and visibility are dependable only once the window is on screen; before that,
    // isVisible is false for every child and the image checks would prove nothing.
    QVERIFY(QTest::qWaitForWindowExposed(f));
    // The panel is checked first, then each group box inside it. Faults are gathered into one
    // list, so a failure names them all at once.
    QStringList faults = overlappingChildren(parts(f).panTop);
    for (const QGroupBox *box : parts(f).panTop->findChildren<QGroupBox *>())
        faults << overlappingChildren(box);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral(", "))));
    QVERIFY(!parts(f).imgCheck->isVisible());
    QVERIFY(!parts(f).imgUnC->isVisible());
    host::DataGrid *grid = parts(f).dbgDados;
    // Guards the loop below, which would pass without checking anything if the grid had no
    // columns.
    QVERIFY(grid->model()->columnCount() > 1);
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        if (!grid->isColumnHidden(c))
            QVERIFY2(grid->columnWidth(c) >= grid->horizontalHeader()->sectionSizeHint(c),
                     qPrintable(grid->model()->headerData(c, Qt::Horizontal).toString()));
}

void TestPla07600::catalogueTextsComeOutExactly_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    const std::pair<const char *, const char *> entries[] = {
        {"GRUPO_N_CAD", "Agrupamento de Filiais não cadastrado."},
        {"FILIAL", "Filial"},
        {"SERVICO", "Serviço"},
        {"CARD_INF", "Cardápio deve ser informado."},
        {"CONF_CAD_APROV", "Os cardápios já aprovados serão desconsiderados. Confirma operação?"},
        {"CONFIRMA", "Confirmação"},
        {"CARD_APROV", "Operação bloqueada. Cardápio já aprovado pela matriz."},
        {"FILIAL_INF", "Filial deve ser informada."},
        {"SERV_INF", "Serviço deve ser informado."},
        {"CARD_DESC", "O sistema não utiliza cardápio descentralizado."},
        {"MES_INF", "Mês do cardápio deve ser informado."},
        {"OBS_INF_CONF", "Nenhum cardápio foi selecionado para aprovação. Confirma observação geral?"},
        {"CONFIRMA_OP", "Confirma operação?"},
        {"OBS_INF_CANC", "Nenhum cardápio foi selecionado para cancelamento. Confirma observação geral?"},
        {"CONF_CAD_CANC", "Os cardápios já cancelados serão desconsiderados. Confirma operação?"},
        {"OPER_SEM_ACESSO",
         "Operador não pertence ao grupo de operadores com permissão de liberação e revisão de "
         "cardápio descentralizado."},
        {"DATA_LIMITE", "Data limite para aprovação do cardápio pela filial expirada."},
        {"DATA_EXPIRADA", "Data de aprovação pela matriz expirada."},
        {"CARD_NAO_APROVADO", "Existe(m) cardápio(s) fora da meta."},
        {"CALCULANDO", "Calculando custos do cardápio..."},
        {"CANC_APROV", "Cancelando aprovações..."},
        {"APROV_CARD", "Aprovando cardápios..."},
        {"Verif_reg", "Verificando registros no servidor..."},
        {"TIPOCUS_INF", "Tipo de custo deve ser informado."},
        {"CONF_CARD_RES_MET", "Existe cardápio acima da meta. Confirma liberação?"},
        {"Sim", "Sim"},
        {"Nao", "Não"},
        {"Cancelar", "Cancelar"},
        {"CONSPROD_INF", "Não encontrado o parâmetro: considerar na aprovação de cardápio pela filial"},
        {"VERIFICA_RESTR",
         "Serão aprovados somente os cardápios das filiais que não infrigiram nenhuma restrição "
         "contratual, conforme parametrizado para a filial na tela \"Parâmetros do "
         "Planejamento\"."},
        {"EXISTE_RESTRICAO",
         "Alguns cardápios não foram aprovados por terem infrigido restrições contratuais. Ao "
         "selecionar o cardápio não aprovado (coluna \"Aprovação da Filial\" em branco) , as "
         "restrições serão exibidas."},
        {"RESTRICAO_CARD", "Operação bloqueada! O cardápio infrigiu as restrições contratuais. Deseja visualizar?"},
        {"CARD_NAO_APROV_CONFIRM", "Existe(m) cardápio(s) fora da meta. Confirma liberação?"},
        {"CARD_FORA_APROV",
         "Não foram aprovados, por estarem fora da meta, os cardápios %1: %2. As marcas e as "
         "observações digitadas continuam na tela."},
        {"LIB_NAO_AUTORIZADA", "a liberação não foi autorizada"},
        {"LIB_NAO_CONFIRMADA", "a liberação não foi confirmada"},
        {"APROVADO_UM", "1 cardápio aprovado."},
        {"APROVADOS", "%1 cardápios aprovados."},
        {"APROVADO_NENHUM", "Nenhum cardápio aprovado."},
        {"CANCELADA_UMA", "1 aprovação cancelada."},
        {"CANCELADAS", "%1 aprovações canceladas."},
        {"CANCELADA_NENHUMA", "Nenhuma aprovação cancelada."},
        {"OBS_GRAVADA", "Observação geral gravada."},
    };
    // one row holding the whole catalogue, in order
    QString all;
    // Each entry becomes its own row and is also added to one long text in the form "key|text"
    // with a line break, for example "Sim|Sim".
    for (const auto &[key, text] : entries) {
        QTest::newRow(key) << QString::fromLatin1(key) << QString::fromUtf8(text);
        all += QString::fromLatin1(key) + QLatin1Char('|') + QString::fromUtf8(text) + QLatin1Char('\n');
    }
    // The empty key marks this row as the whole catalogue. It catches what single look-ups can't:
    // an extra entry, a missing one or a changed order.
    QTest::newRow("catalogue order") << QString() << all;
}

void TestPla07600::catalogueTextsComeOutExactly()
{
    QFETCH(QString, key);
    QFETCH(QString, text);
    TfrmAprovCardFil screen;
    if (key.isEmpty()) {
        // Joining puts breaks only between the items, so one more is added to match the expected
        // text, where every entry ends with a break.
        QCOMPARE(screen.msgPadrao.items().join(QLatin1Char('\n')) + QLatin1Char('\n'), text);
        return;
    }
    // Compared as stored, with place marks such as %1 still in the text; filling them in is left
    // to whoever shows the message.
    QCOMPARE(screen.msgPadrao.Msg(key), text);
}

void TestPla07600::queriesHoldEveryDialect()
{
    TfrmAprovCardFil screen;
    // The part shared by all dialects. Only the branch condition differs, and it is put in at %1.
    // Line breaks and blanks belong to the comparison.
    const QString common = QStringLiteral(
        " WHERE (IDSERVATIV = 'S')\n"
        "%1\n"
        "   AND (IDCARDDESCENTR = 'S')\n"
        "   AND EXISTS (SELECT 1 FROM FILIOPER F WHERE F.CDFILIAL = S.CDFILIAL AND F.CDOPERADOR = :P_CDOPERADOR)\n"
        "ORDER BY CDFILIAL, CDSERVFILI");
    // A branch matches when its code occurs within the list, so "0001" is found in "_0001_0002_";
    // the value 'T' lets all branches through.
    const QString standard =
        QStringLiteral("SELECT CDFILIAL, CDSERVFILI, NMSERVICO, (CDFILIAL || CDSERVFILI) AS CDSERVICO\n"
                       "  FROM SERVICO S\n")
        + common.arg(QStringLiteral("   AND ((INSTR(:P_CDFILIAL, CDFILIAL) > 0) or (:P_CDFILIAL = 'T'))"));
    // This dialect joins text with + and its CHARINDEX takes the sought text first, the reverse of
    // INSTR, so the arguments change places.
    const QString mssql =
        QStringLiteral("SELECT CDFILIAL, CDSERVFILI, NMSERVICO, (CDFILIAL + CDSERVFILI) AS CDSERVICO\n"
                       "  FROM SERVICO S\n")
        + common.arg(QStringLiteral("   AND ((CHARINDEX(CDFILIAL, :P_CDFILIAL) > 0) or (:P_CDFILIAL = 'T'))"));
    // Here the value is bound once, in the FROM clause, and the condition refers to it as
    // P_CDFILIAL.PARAM instead of repeating the parameter.
    const QString interbase =
        QStringLiteral("SELECT CDFILIAL, CDSERVFILI, NMSERVICO, (CDFILIAL || CDSERVFILI) AS CDSERVICO\n"
                       "  FROM SERVICO S,\n"
                       "       PARAM(:P_CDFILIAL) P_CDFILIAL\n")
        + common.arg(QStringLiteral("   AND ((INSTR(P_CDFILIAL.PARAM, CDFILIAL) > 0) or (P_CDFILIAL.PARAM = 'T'))"));
    using K = host::DatabaseKind;
    QCOMPARE(parts(&screen).qryServico->textFor(K::SQLite), standard);
    QCOMPARE(parts(&screen).qryServico->textFor(K::PostgreSQL), standard);
    QCOMPARE(parts(&screen).qryServico->textFor(K::Oracle), standard);
    QCOMPARE(parts(&screen).qryServico->textFor(K::MSSQL), mssql);
    QCOMPARE(parts(&screen).qryServico->textFor(K::InterBase), interbase);
    // The blank after '0001' is part of the expected text. This query is the same in every
    // dialect.
    const QString param = QStringLiteral("SELECT IDUTCARDPADR\nFROM   PARAMGERAL\nWHERE  CDPARGERAL = '0001' ");
    for (K kind : {K::SQLite, K::PostgreSQL, K::Oracle, K::MSSQL, K::InterBase})
        QCOMPARE(parts(&screen).qryParamGeral->textFor(kind), param);
}

void TestPla07600::serviceQueryRunsOnTheDatabase()
{
    // No login is needed: the query goes straight to the module database that init installed, and
    // the operator is passed as a parameter.
    TfrmAprovCardFil screen;
    host::TADOIBQuery *q = parts(&screen).qryServico;
    q->ParamByName(QStringLiteral("P_CDFILIAL")).setAsString(QStringLiteral("_0001_0002_"));
    q->ParamByName(QStringLiteral("P_CDOPERADOR")).setAsString(QStringLiteral("ANA"));
    q->Open();
    QStringList rows;
    // The combined code is branch plus service, so "000100001" is service 00001 of branch 0001.
    for (q->first(); !q->eof(); q->next())
        rows << q->fieldByName(QStringLiteral("CDSERVICO"))->asString() + QLatin1Char(' ')
                + q->fieldByName(QStringLiteral("NMSERVICO"))->asString();
    // inactive and centrally planned services are left out, and so are branches not listed
    QCOMPARE(rows, (QStringList{QStringLiteral("000100001 Almoço"), QStringLiteral("000200001 Jantar")}));
    QCOMPARE(q->fieldByName(QStringLiteral("CDFILIAL"))->displayLabel(), QStringLiteral("Filial"));
    QVERIFY(!q->fieldByName(QStringLiteral("CDSERVICO"))->visible());

    // "T" lists every branch of the operator; BIA is linked to 0001 only
    q->Close();
    q->ParamByName(QStringLiteral("P_CDFILIAL")).setAsString(QStringLiteral("T"));
    q->ParamByName(QStringLiteral("P_CDOPERADOR")).setAsString(QStringLiteral("BIA"));
    q->Open();
    QCOMPARE(q->recordCount(), 1);
    QCOMPARE(q->fieldByName(QStringLiteral("CDSERVICO"))->asString(), QStringLiteral("000100001"));
}

// The full application is needed here because the tests create widgets; the other two test
// programs use the variant without a GUI.
QTEST_MAIN(TestPla07600)
#include "tst_pla07600.moc"
