// From login to the open approval screen: the host's real login dialog and main window with
// the real Qt dialogs, against a real planning-server process, loading the real
// libPKG_PLA07600.so from the build's module folder through the menu; then an operator's
// approval session through the real widgets: branches and month picked in the real pick lists,
// the rows loaded on leaving the criteria, a mark, and a refusal in a real message box.

#include "host_startup.h"
#include "login_dialog.h"
#include "main_window.h"
#include "module_fixture.h"
#include "unnamed_controls.h"

#include "host/db/dtm_db_geral.h"
#include "host/context/services.h"
#include "host/ui/dialogs/qt_dialogs.h"

#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPointer>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QLocale>
#include <QMessageBox>
#include <QTableView>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace hostapp;

namespace {

// Closes any box that comes up unasked and keeps its text, so a failure shows in the test
// instead of hanging it on a modal loop. A box the test means to answer itself is closed too
// once it has waited for an answer longer than a person would (AnswerDeadlineMs): then the
// test's answer never came, and "unanswered: text" says which box it was.
class UnexpectedBoxes : public QObject {
public:
    static constexpr int AnswerDeadlineMs = 10000;

    UnexpectedBoxes()
    {
        connect(&m_poll, &QTimer::timeout, this, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            if (modal != m_modal) {
                m_modal = modal;
                m_shown.start();
            }
            if (!modal)
                return;
            const bool expected = awaited && awaited(modal);
            if (expected && m_shown.elapsed() < AnswerDeadlineMs)
                return;
            auto *box = qobject_cast<QMessageBox *>(modal);
            const QString text = box ? box->text() : QString::fromLatin1(modal->metaObject()->className());
            seen << (expected ? QStringLiteral("unanswered: ") + text : text);
            modal->close();
        });
        m_poll.start(50);
    }
    QStringList seen;
    // the dialogs a test answers itself
    std::function<bool(QWidget *)> awaited;

private:
    QTimer m_poll;
    QPointer<QWidget> m_modal;
    QElapsedTimer m_shown;
};

// The host's settings for the test's server and the module built beside the test.
HostSettings hostSettings(int serverPort)
{
    HostSettings settings;
    settings.serverHost = QStringLiteral("127.0.0.1");
    settings.serverPort = serverPort;
    settings.modulesDir = QStringLiteral(PLA07600_MODULE_DIR);
    return settings;
}

// What the host's main() hands its services after the login.
void useSessionAndDatabase(host::Services &services, const host::Session &session, host::TdtmDBGeral &db,
                           const QString &database)
{
    services.setSession(session);
    db.open(host::TdtmDBGeral::Config::sqlite(database));
    services.setDatabase(&db);
}

// Logs the operator in through the real login dialog, on the branch; branches: how many the
// dialog offered. settings take what the dialog changed.
void logIn(QSettings &store, HostSettings &settings, const QString &operador, const QString &branch,
           host::Session &session, int &branches)
{
    LoginDialog login(store, settings);
    login.show();
    QVERIFY(QTest::qWaitForWindowExposed(&login));
    QTest::keyClicks(login.operatorEdit(), operador);
    QTest::keyClicks(login.passwordEdit(), ModuleFixture::passwordOf(operador));
    QTest::mouseClick(login.connectButton(), Qt::LeftButton);
    branches = login.branchCombo()->count();
    // read out with its captions: each control Tab reaches has a name
    const QStringList unnamed = unnamedControls(&login);
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
    const int at = login.branchCombo()->findText(branch, Qt::MatchStartsWith);
    QVERIFY2(at >= 0, qPrintable(branch));
    login.branchCombo()->setCurrentIndex(at);
    QTest::mouseClick(login.enterButton(), Qt::LeftButton);
    QCOMPARE(login.result(), int(QDialog::Accepted));
    session = login.session();
    settings = login.hostSettings();
}

} // namespace

class TestPla07600Host : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void logInAndOpenTheApprovalScreenFromTheMenu_data();
    void logInAndOpenTheApprovalScreenFromTheMenu();
    void operatorLoadsMarksAndIsRefusedOnAMenuApprovedByHeadquarters();
    void operatorConfirmsAMenuOutsideTheTargetWithAReleaseThenCancels();

private:
    ModuleFixture m_fixture;
    QTemporaryDir m_dir;
};

void TestPla07600Host::initTestCase()
{
    const QString failed = m_fixture.setUp();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
}

void TestPla07600Host::logInAndOpenTheApprovalScreenFromTheMenu_data()
{
    QTest::addColumn<bool>("moduFili");
    QTest::addColumn<QString>("firstInput");
    QTest::newRow("headquarters") << false << "medCdGrupFili";
    QTest::newRow("branch mode") << true << "depMesCard";
}

void TestPla07600Host::logInAndOpenTheApprovalScreenFromTheMenu()
{
    QFETCH(bool, moduFili);
    QFETCH(QString, firstInput);
    UnexpectedBoxes boxes;
    host::QtDialogs dialogs;
    host::Services services;
    services.setDialogs(&dialogs);
    host::ScopedServices installed(services);

    HostSettings settings = hostSettings(m_fixture.server().port());
    QSettings store(m_dir.filePath(QStringLiteral("host.ini")), QSettings::IniFormat);

    host::Session session;
    int branches = 0;
    logIn(store, settings, QStringLiteral("ANA"), QStringLiteral("0001"), session, branches);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(boxes.seen, QStringList());
    QCOMPARE(branches, 2);
    QCOMPARE(session.filiProc, QStringLiteral("0001"));
    session.moduFili = moduFili;
    host::TdtmDBGeral db;
    useSessionAndDatabase(services, session, db, m_fixture.database());

    {
        MainWindow window(session, settings);
        attachMainWindow(dialogs, services, window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QAction *entry = nullptr;
        for (QAction *menu : window.menuBar()->actions())
            if (menu->menu())
                for (QAction *a : menu->menu()->actions())
                    if (a->text() == QStringLiteral("Aprovação do Cardápio pela Filial"))
                        entry = a;
        QVERIFY(entry);
        entry->trigger();
        entry->trigger(); // brings the open screen forward
        QCOMPARE(boxes.seen, QStringList());
        QVERIFY(!dialogs.waitShown());

        const QList<QMdiSubWindow *> children = window.mdiArea()->subWindowList();
        QCOMPARE(children.size(), 1);
        QMdiSubWindow *child = children.constFirst();
        QCOMPARE(child->windowTitle(), QStringLiteral("Aprovação do Cardápio pela Filial"));
        QVERIFY(child->isVisible());
        auto *code = child->findChild<QLabel *>(QStringLiteral("lblCodTela"));
        QVERIFY(code);
        QCOMPARE(code->text(), QStringLiteral("PLA07600"));
        auto *costTypes = child->findChild<QComboBox *>(QStringLiteral("cbbTipoCust"));
        QVERIFY(costTypes);
        QCOMPARE(costTypes->currentText(), QStringLiteral("Última compra"));
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        if (const QString keep = qEnvironmentVariable("PLANNING_SCREENSHOTS"); !keep.isEmpty())
            window.grab().save(keep
                               + QStringLiteral("/pla07600-open-%1.png").arg(QLatin1String(QTest::currentDataTag())));
        // the operator can type at once: the first field open to them has the focus
        QTRY_VERIFY(QApplication::focusWidget() && child->isAncestorOf(QApplication::focusWidget()));
        QCOMPARE(QApplication::focusWidget()->objectName(), firstInput);
        ModuleLibrary *module = window.module(QStringLiteral("PKG_PLA07600"));
        QVERIFY(module && module->loaded());
        QVERIFY(module->fileName().startsWith(QStringLiteral(PLA07600_MODULE_DIR)));

        // closing the host closes the screen before the module goes
        QVERIFY(window.close());
        QVERIFY(window.mdiArea()->subWindowList().isEmpty());
        QVERIFY(!window.module(QStringLiteral("PKG_PLA07600")));
    }
    services.setDatabase(nullptr);
    QCOMPARE(boxes.seen, QStringList());
}

namespace {

// Runs act, once, on the first modal dialog of type T (and object name, when given) that
// shows, from inside its modal loop; the wait window of a server call on the way is passed by.
template <class T, class F>
void whenModal(F act, const QString &name = {})
{
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, act, name] {
        auto *d = qobject_cast<T *>(QApplication::activeModalWidget());
        if (!d || (!name.isEmpty() && d->objectName() != name))
            return;
        poll->stop();
        poll->deleteLater();
        act(d);
    });
    poll->start(10);
}

QPushButton *buttonOf(QWidget *dialog, const QString &text)
{
    for (QPushButton *b : dialog->findChildren<QPushButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// The branch "Centro" checked in the real multi-pick, the month typed into the real month
// list's filter, then a click on the grid leaves the criteria, which loads the rows.
void loadCentro(MainWindow &window, QMdiSubWindow *child, QDate month)
{
    const auto find = [child](const char *name) { return child->findChild<QWidget *>(QLatin1String(name)); };
    auto *grid = qobject_cast<QTableView *>(find("dbgDados"));
    QVERIFY(grid);
    QStringList unnamed; // the controls of the pick lists a screen reader could not name
    whenModal<QDialog>(
        [&unnamed](QDialog *pick) {
            unnamed << unnamedControls(pick);
            auto *filter = pick->findChild<QLineEdit *>(QStringLiteral("filter"));
            QTest::keyClicks(filter, QStringLiteral("Centro"));
            QTest::keyClick(filter, Qt::Key_Down);
            QTest::keyClick(pick->findChild<QTableView *>(QStringLiteral("rows")), Qt::Key_Space);
            QTest::mouseClick(buttonOf(pick, QStringLiteral("OK")), Qt::LeftButton);
        },
        QStringLiteral("pickMany"));
    QTest::mouseClick(find("btnFilial"), Qt::LeftButton);
    // offscreen there is no window manager to give the main window back its activation
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    // the month: typed into the month list's filter
    whenModal<QDialog>(
        [month, &unnamed](QDialog *pick) {
            unnamed << unnamedControls(pick);
            QTest::keyClicks(pick->findChild<QLineEdit *>(QStringLiteral("filter")),
                             month.toString(QStringLiteral("MM/yyyy")));
            QTest::mouseClick(buttonOf(pick, QStringLiteral("OK")), Qt::LeftButton);
        },
        QStringLiteral("pickList"));
    QTest::mouseClick(find("btpMes"), Qt::LeftButton);
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QCOMPARE(qobject_cast<QLineEdit *>(find("depMesCard"))->text(), month.toString(QStringLiteral("MM/yyyy")));
    QTRY_COMPARE(QApplication::focusWidget(), find("depMesCard"));
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));

    // leaving the criteria for the grid loads the rows
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(40, 5));
    QTRY_VERIFY(grid->model()->rowCount() > 0);
}

} // namespace

void TestPla07600Host::operatorLoadsMarksAndIsRefusedOnAMenuApprovedByHeadquarters()
{
    QCOMPARE(m_fixture.exec(ModuleFixture::approvalMenus(QDate::currentDate())), QString());
    // months as a Brazilian system shows them: 01/2027
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    const auto resetLocale = qScopeGuard([] { QLocale::setDefault(QLocale::system()); });
    const QDate today = QDate::currentDate();
    const QDate month = QDate(today.year(), today.month(), 1).addMonths(1);
    UnexpectedBoxes boxes;
    bool refusalExpected = false;
    boxes.awaited = [&refusalExpected](QWidget *modal) {
        return modal->objectName() == QLatin1String("pickMany") || modal->objectName() == QLatin1String("pickList")
            || (refusalExpected && qobject_cast<QMessageBox *>(modal));
    };
    host::QtDialogs dialogs;
    host::Services services;
    services.setDialogs(&dialogs);
    host::ScopedServices installed(services);
    HostSettings settings = hostSettings(m_fixture.server().port());
    host::Session session = m_fixture.login(QStringLiteral("BIA"), QStringLiteral("0001"));
    QVERIFY(session.loggedIn());
    host::TdtmDBGeral db;
    useSessionAndDatabase(services, session, db, m_fixture.database());

    MainWindow window(session, settings);
    attachMainWindow(dialogs, services, window);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QVERIFY(window.openModule(QStringLiteral("PKG_PLA07600")));
    QMdiSubWindow *child = window.mdiArea()->subWindowList().value(0);
    QVERIFY(child);
    const auto find = [child](const char *name) { return child->findChild<QWidget *>(QLatin1String(name)); };
    auto *grid = qobject_cast<QTableView *>(find("dbgDados"));
    QVERIFY(grid);

    loadCentro(window, child, month);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(grid->model()->rowCount(), 3);
    QCOMPARE(boxes.seen, QStringList());
    QVERIFY(find("sbtConfirma")->isEnabled());
    QVERIFY(!find("sbtCancela")->isEnabled()); // BIA may not cancel
    QCOMPARE(grid->model()->index(1, 3).data().toString(), QStringLiteral("Desjejum"));

    const auto clickMark = [grid](int row) {
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualRect(grid->model()->index(row, 0)).center());
    };
    clickMark(0);
    QCOMPARE(grid->model()->index(0, 0).data().toString(), QStringLiteral("S"));

    // the menu headquarters approved refuses the mark, in a real message box
    QString refused;
    refusalExpected = true;
    whenModal<QMessageBox>([&refused](QMessageBox *box) {
        refused = box->text();
        QTest::mouseClick(box->buttons().value(0), Qt::LeftButton);
    });
    clickMark(1);
    QCOMPARE(refused, QStringLiteral("Operação bloqueada. Cardápio já aprovado pela matriz."));
    QCOMPARE(grid->model()->index(1, 0).data().toString(), QStringLiteral("N"));
    QCOMPARE(boxes.seen, QStringList());

    // quitting with the unsent mark asks first: "Não" keeps the host and the mark, "Sim" quits
    QStringList asked;
    for (const char *answer : {"Não", "Sim"}) {
        whenModal<QMessageBox>([&asked, answer](QMessageBox *box) {
            asked << box->text();
            QTest::mouseClick(buttonOf(box, QString::fromUtf8(answer)), Qt::LeftButton);
        });
        const bool closed = window.close();
        QCOMPARE(closed, QByteArray(answer) == "Sim");
    }
    QCOMPARE(asked.size(), 2);
    QCOMPARE(asked.value(0),
             QStringLiteral("A tela \"Aprovação do Cardápio pela Filial\" tem marcações ou observações "
                            "não enviadas, que serão perdidas. Deseja sair assim mesmo?"));
    QVERIFY(window.mdiArea()->subWindowList().isEmpty());
    services.setDatabase(nullptr);
}

// ANA, through the real widgets and the real Qt dialogs: two menus marked, one outside the
// target; Confirmar, "Sim", "Sim" to the release, and BIA's password in the authorisation
// prompt approve both; then one of them marked again and withdrawn with Cancelar. Runs after
// the test above, on its menus.
void TestPla07600Host::operatorConfirmsAMenuOutsideTheTargetWithAReleaseThenCancels()
{
    QCOMPARE(m_fixture.exec(ModuleFixture::costTargets()
                            + QStringList{"INSERT INTO AUTORIZACAO (CDAUTORIZACAO, CDGRUPOPER) VALUES ('LCMR', 'GE')",
                                          "UPDATE PARAMPLANEJA SET IDENVMAILCARD = 'N' WHERE CDFILIAL = '0001'"}),
             QString());
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    const auto resetLocale = qScopeGuard([] { QLocale::setDefault(QLocale::system()); });
    const QDate today = QDate::currentDate();
    const QDate month = QDate(today.year(), today.month(), 1).addMonths(1);
    const QString menusOfTheMonth =
        QStringLiteral("SELECT CDSERVFILI, CDOPERAPROCARDFILI FROM CARDMES WHERE CDFILIAL = '0001' AND DTMESCARD = '%1'"
                       " AND DTAPROCARDFILI IS NOT NULL ORDER BY CDSERVFILI")
            .arg(month.toString(Qt::ISODate));
    const QString log =
        QStringLiteral("SELECT IDACAO, CDFILIAL, CDSERVFILI, CDOPERADOR, DTSERVIDOR IS NOT NULL FROM LOGAPROVCARD"
                       " ORDER BY NRLOGAPROVCARD");
    QCOMPARE(m_fixture.rows(menusOfTheMonth), QStringList{"00004 ANA"});
    QCOMPARE(m_fixture.rows(log), QStringList());

    UnexpectedBoxes boxes;
    QStringList answered; // "text [button]" of every box the test answered
    boxes.awaited = [](QWidget *modal) {
        static const QStringList ours{"pickMany", "pickList", "messageBox", "alertBox", "loginPrompt"};
        return ours.contains(modal->objectName());
    };
    const auto answer = [&answered](const char *name, const QString &button) {
        whenModal<QMessageBox>(
            [&answered, button](QMessageBox *box) {
                answered << box->text() + QStringLiteral(" [") + button + QLatin1Char(']');
                QTest::mouseClick(buttonOf(box, button), Qt::LeftButton);
            },
            QLatin1String(name));
    };
    host::QtDialogs dialogs;
    host::Services services;
    services.setDialogs(&dialogs);
    host::ScopedServices installed(services);
    HostSettings settings = hostSettings(m_fixture.server().port());
    QSettings store(m_dir.filePath(QStringLiteral("host-confirm.ini")), QSettings::IniFormat);
    host::Session session;
    int branches = 0;
    logIn(store, settings, QStringLiteral("ANA"), QStringLiteral("0001"), session, branches);
    if (QTest::currentTestFailed())
        return;
    host::TdtmDBGeral db;
    useSessionAndDatabase(services, session, db, m_fixture.database());
    const auto detach = qScopeGuard([&services] { services.setDatabase(nullptr); });

    MainWindow window(session, settings);
    attachMainWindow(dialogs, services, window);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QVERIFY(window.openModule(QStringLiteral("PKG_PLA07600")));
    QMdiSubWindow *child = window.mdiArea()->subWindowList().value(0);
    QVERIFY(child);
    const auto find = [child](const char *name) { return child->findChild<QWidget *>(QLatin1String(name)); };
    auto *grid = qobject_cast<QTableView *>(find("dbgDados"));
    QVERIFY(grid);
    loadCentro(window, child, month);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(grid->model()->rowCount(), 3);
    int approvalColumn = -1;
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        if (grid->model()->headerData(c, Qt::Horizontal).toString() == QStringLiteral("Aprovação da Filial"))
            approvalColumn = c;
    QVERIFY(approvalColumn >= 0);
    const auto cell = [grid](int row, int column) { return grid->model()->index(row, column).data().toString(); };
    const auto click = [grid](int row, int column) {
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualRect(grid->model()->index(row, column)).center());
    };
    QCOMPARE(cell(0, 3), QStringLiteral("Almoço"));
    QCOMPARE(cell(2, 3), QStringLiteral("Merenda")); // 0001/00005, outside the target
    QCOMPARE(cell(0, approvalColumn), QString());
    QCOMPARE(cell(2, approvalColumn), QString());

    click(0, 0);
    click(2, 0);
    QCOMPARE(cell(0, 0), QStringLiteral("S"));
    QCOMPARE(cell(2, 0), QStringLiteral("S"));
    click(1, 3); // the current row: Desjejum, approved already and not marked
    QCOMPARE(grid->currentIndex().row(), 1);
    QVERIFY(find("sbtConfirma")->isEnabled());

    answer("messageBox", QStringLiteral("Sim"));
    answer("alertBox", QStringLiteral("Sim"));
    QString prompt;
    whenModal<QDialog>(
        [&prompt](QDialog *d) {
            prompt = d->windowTitle();
            QTest::keyClicks(d->findChild<QLineEdit *>(QStringLiteral("login")), QStringLiteral("BIA"));
            QTest::keyClicks(d->findChild<QLineEdit *>(QStringLiteral("password")),
                             ModuleFixture::passwordOf(QStringLiteral("BIA")));
            QTest::mouseClick(buttonOf(d, QStringLiteral("OK")), Qt::LeftButton);
        },
        QStringLiteral("loginPrompt"));
    QTest::mouseClick(find("sbtConfirma"), Qt::LeftButton);
    QCOMPARE(boxes.seen, QStringList());
    QCOMPARE(answered,
             (QStringList{QStringLiteral("Confirma operação? [Sim]"),
                          QStringLiteral("Existe(m) cardápio(s) fora da meta. Confirma liberação? [Sim]")}));
    QCOMPARE(prompt, QStringLiteral("Autorização"));
    QVERIFY(!dialogs.waitShown());

    // both approved by ANA, each logged once, and no calculation left on the server
    QCOMPARE(m_fixture.rows(menusOfTheMonth), (QStringList{"00001 ANA", "00004 ANA", "00005 ANA"}));
    QCOMPARE(m_fixture.rows(log), (QStringList{"A 0001 00001 ANA 1", "A 0001 00005 ANA 1"}));
    QCOMPARE(m_fixture.rows(QStringLiteral("SELECT COUNT(*) FROM CONSPLAN")), QStringList{"0"});
    // the grid reloaded, back on the row that was current, the marks gone, the approvals shown
    QCOMPARE(grid->model()->rowCount(), 3);
    QCOMPARE(grid->currentIndex().row(), 1);
    for (int row : {0, 2}) {
        QCOMPARE(cell(row, 0), QStringLiteral("N"));
        QVERIFY2(cell(row, approvalColumn).startsWith(today.toString(QStringLiteral("dd/MM/yyyy")))
                     && cell(row, approvalColumn).endsWith(QLatin1String("ANA Souza")),
                 qPrintable(cell(row, approvalColumn)));
    }

    // the lunch withdrawn: marked again and Cancelar, which ANA may use
    answered.clear();
    click(0, 0);
    QCOMPARE(cell(0, 0), QStringLiteral("S"));
    QVERIFY(find("sbtCancela")->isEnabled());
    answer("messageBox", QStringLiteral("Sim"));
    QTest::mouseClick(find("sbtCancela"), Qt::LeftButton);
    QCOMPARE(boxes.seen, QStringList());
    QCOMPARE(answered, QStringList{QStringLiteral("Confirma operação? [Sim]")});
    QVERIFY(!dialogs.waitShown());
    QCOMPARE(m_fixture.rows(menusOfTheMonth), (QStringList{"00004 ANA", "00005 ANA"}));
    QCOMPARE(m_fixture.rows(log), (QStringList{"A 0001 00001 ANA 1", "A 0001 00005 ANA 1", "C 0001 00001 ANA 1"}));
    QCOMPARE(grid->currentIndex().row(), 0);
    QCOMPARE(cell(0, 0), QStringLiteral("N"));
    QCOMPARE(cell(0, approvalColumn), QString());
    QVERIFY(!cell(2, approvalColumn).isEmpty());

    // nothing left unsent: the host quits without asking
    QVERIFY(window.close());
    QCOMPARE(boxes.seen, QStringList());
}

QTEST_MAIN(TestPla07600Host)
#include "tst_pla07600_host.moc"
