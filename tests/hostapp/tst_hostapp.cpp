// The desktop host: loading modules from its menu, and logging in against the real server.

#include "host_startup.h"
#include "login_dialog.h"
#include "main_window.h"
#include "module_catalogue.h"
#include "test_server.h"

#include "host/net/login.h"
#include "host/net/net_connection.h"
#include "host/services/authorization.h"
#include "host/services/cost_types.h"
#include "host/context/services.h"
#include "host/ui/dialogs/file_dialog_locale.h"
#include "scripted_dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QTreeView>
#include <QFile>
#include <QHash>
#include <QLibraryInfo>
#include <QScopeGuard>
#include <QTranslator>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace hostapp;

// Drives the host's dialogs, main window and module loader against one test server that serves the
// whole run. initTestCase fills the database and starts the server, then init and cleanup put
// fresh dialogs into the shared services around every test row. Instead of showing message boxes,
// m_dialogs records them in a transcript and replays queued login answers, so tests compare text.
// Each test that stores settings names its own ini file under m_dir, which keeps one test's
// remembered operator or geometry out of another's.
class TestHostApp : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void moduleRunsItsLifeCycleInTheHostContext();
    void moduleThatCannotRunIsAMessage_data();
    void moduleThatCannotRunIsAMessage();
    void catalogueNamesBuiltModulesWithTheirEntry();
    void installedHostFindsItsModules();
    void loginListsTheOperatorsBranchesAndRemembersAllButThePassword();
    void returnLogsInOnTheOperatorsOwnBranch();
    void mainWindowOpensAsLeft();
    void localeSettingComesBeforeAnyScreen_data();
    void localeSettingComesBeforeAnyScreen();
    void refusedLoginIsAMessage_data();
    void refusedLoginIsAMessage();
    void costTypesFillTheComboAndGiveTheirNumbers();
    void autorizaAsksAndTheServerDecides_data();
    void autorizaAsksAndTheServerDecides();

private:
    QStringList moduleLog() const;
    HostSettings settingsFor(const TestServer &server) const;

    QTemporaryDir m_dir;
    // Created in initTestCase rather than with the object, so a failing server is reported as a
    // test failure. Its port is only read after start().
    std::unique_ptr<TestServer> m_server;
    // Declared before m_services, which is given a pointer to it: members are destroyed in reverse
    // order, so the services go first.
    host::ScriptedDialogs m_dialogs;
    host::Services m_services;
    QString m_log;
};

// A failure here makes Qt Test skip all the test functions, so none runs against a half-filled
// database.
void TestHostApp::initTestCase()
{
    m_server = std::make_unique<TestServer>();
    QVERIFY2(m_server->init(), qPrintable(m_server->error()));
    QVERIFY2(m_server->addOperator(QStringLiteral("ANA"), QStringLiteral("Ana Souza"), QStringLiteral("senha-ana")),
             qPrintable(m_server->error()));
    QVERIFY2(m_server->addOperator(QStringLiteral("BIA"), QStringLiteral("Bia Lima"), QStringLiteral("senha-bia")),
             qPrintable(m_server->error()));
    // Has a valid password but gets no FILIOPER row below, which is what the "no branch" login row
    // needs.
    QVERIFY2(
        m_server->addOperator(QStringLiteral("SEMFILIAL"), QStringLiteral("Sem Filial"), QStringLiteral("senha-x")),
        qPrintable(m_server->error()));
    {
        // The rows go straight into the server's database file through a separate connection,
        // before the server starts. The enclosing block matters: db and q must both be gone before
        // removeDatabase, or Qt warns that the connection is still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fixture"));
        db.setDatabaseName(m_server->database());
        QVERIFY(db.open());
        QSqlQuery q(db);
        // The data is chosen to tell cases apart. ANA has branches 0001 and 0002, BIA has 0002 and
        // 0003, so they share one and each has one the other lacks. The cost types are 01 and 03,
        // so a number cannot be confused with a row position. Only ANA is in the group that holds
        // LIBERA_CAR_FOR_META.
        for (const char *sql : {"INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES ('0001', 'Centro')",
                                "INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES ('0002', 'Norte')",
                                "INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES ('0003', 'Sul')",
                                "INSERT INTO FILIOPER (CDFILIAL, CDOPERADOR) VALUES ('0001', 'ANA')",
                                "INSERT INTO FILIOPER (CDFILIAL, CDOPERADOR) VALUES ('0002', 'ANA')",
                                "INSERT INTO FILIOPER (CDFILIAL, CDOPERADOR) VALUES ('0002', 'BIA')",
                                "INSERT INTO FILIOPER (CDFILIAL, CDOPERADOR) VALUES ('0003', 'BIA')",
                                "INSERT INTO TIPOCUSTO (CDTIPOCUSTO, NMTIPOCUSTO) VALUES ('01', 'Custo médio')",
                                "INSERT INTO TIPOCUSTO (CDTIPOCUSTO, NMTIPOCUSTO) VALUES ('03', 'Última compra')",
                                "INSERT INTO GRUPOPER (CDGRUPOPER, NMGRUPOPER) VALUES ('GE', 'Gerentes')",
                                "INSERT INTO OPERGRUP (CDGRUPOPER, CDOPERADOR) VALUES ('GE', 'ANA')",
                                "INSERT INTO DIREGRUP (CDGRUPOPER, CDDIREITO) VALUES ('GE', 'LIBERA_CAR_FOR_META')"})
            QVERIFY2(q.exec(QString::fromUtf8(sql)), qPrintable(q.lastError().text()));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fixture"));
    QVERIFY2(m_server->start(), qPrintable(m_server->error()));
    m_log = m_dir.filePath(QStringLiteral("module.log"));
    // The test module is loaded into this process and reads the variable at each entry it runs, so
    // setting it once here is enough. encodeName gives the path in the bytes the file system
    // expects.
    qputenv("PLANNING_TEST_MODULE_LOG", QFile::encodeName(m_log));
}

void TestHostApp::init()
{
    // The module appends to its log, so entries of the previous row would otherwise be counted in
    // this one.
    QFile::remove(m_log);
    // The throwing row sets this variable and leaves it set; clearing it here keeps later rows
    // from failing in IniProc.
    qunsetenv("PLANNING_TEST_MODULE_THROW");
    m_dialogs.clearTranscript();
    m_services.setDialogs(&m_dialogs);
    host::Services::install(&m_services);
}

void TestHostApp::cleanup()
{
    // An answer still queued means a login prompt that the test expected never came. This runs
    // after every data row, not only after every function.
    QCOMPARE(m_dialogs.pendingAnswers(), 0);
    host::Services::install(nullptr);
}

// A log that cannot be opened counts as no entries, which is the normal case when no module ran.
// SkipEmptyParts drops the piece after the last newline: "Initialize\nIniProc\n" gives two
// entries, not three.
QStringList TestHostApp::moduleLog() const
{
    QFile f(m_log);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Operator and branch stay at their defaults; a test that needs remembered ones sets them on the
// returned copy.
HostSettings TestHostApp::settingsFor(const TestServer &server) const
{
    HostSettings s;
    s.serverHost = QStringLiteral("127.0.0.1");
    s.serverPort = server.port();
    s.modulesDir = QStringLiteral(TEST_MODULE_DIR);
    return s;
}

void TestHostApp::moduleRunsItsLifeCycleInTheHostContext()
{
    host::Session session;
    session.operador = QStringLiteral("ANA");
    {
        MainWindow window(session, settingsFor(*m_server));
        // IniProc looks up the document area through the current services, so this must come
        // before openModule. With a null area the module would log "no host context" and open
        // nothing.
        m_services.setMdiArea(window.mdiArea());
        window.show();
        QVERIFY(window.openModule(QStringLiteral("PKG_TESTMOD")));
        // Opening the same module again must reuse the loaded one: the log below has one
        // Initialize but two IniProc, and the area holds two screens.
        QVERIFY(window.openModule(QStringLiteral("PKG_TESTMOD")));
        QCOMPARE(moduleLog(), (QStringList{"Initialize", "IniProc", "IniProc"}));
        // the module's screens live in the host's document area
        QCOMPARE(window.mdiArea()->subWindowList().size(), 2);
        QVERIFY(window.mdiArea()->findChild<QWidget *>(QStringLiteral("testScreen")));

        // Closing the window has to remove the module's screens and unload the module while the
        // window object still exists, which is why the checks follow inside the block.
        QVERIFY(window.close());
        QVERIFY(window.mdiArea()->subWindowList().isEmpty());
        QCOMPARE(moduleLog().constLast(), QStringLiteral("Finalize"));
        QVERIFY(!window.module(QStringLiteral("PKG_TESTMOD")));
    }
    // Checked again after the window is destroyed, to show that its destructor does not finalise
    // the module a second time.
    QCOMPARE(moduleLog().count(QStringLiteral("Finalize")), 1);
    QCOMPARE(m_dialogs.transcriptText(), QString());
}

// The message column is a fragment that the error must contain. The log column also decides
// whether a Finalize is expected later: an empty one stands for a module that never got as far as
// Initialize.
void TestHostApp::moduleThatCannotRunIsAMessage_data()
{
    QTest::addColumn<QString>("library");
    QTest::addColumn<bool>("throwing");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("log");
    QTest::newRow("missing file") << "PKG_ABSENT" << false << "libPKG_ABSENT.so não foi encontrado" << QStringList{};
    // The empty log requires that a missing entry is noticed before the module's Initialize is
    // run, so nothing has to be undone.
    QTest::newRow("missing export") << "PKG_NOINIPROC" << false << "não exporta IniProc" << QStringList{};
    // IniProc writes its log entry before it throws, so both entries are there although the
    // opening failed.
    QTest::newRow("exception out of IniProc")
        << "PKG_TESTMOD" << true << "falha ao abrir a tela do módulo de teste" << QStringList{"Initialize", "IniProc"};
}

void TestHostApp::moduleThatCannotRunIsAMessage()
{
    QFETCH(QString, library);
    QFETCH(bool, throwing);
    QFETCH(QString, message);
    QFETCH(QStringList, log);
    if (throwing)
        qputenv("PLANNING_TEST_MODULE_THROW", "1");
    // An empty session is enough here, since opening a module is expected to fail or succeed
    // without regard to the operator.
    host::Session session;
    MainWindow window(session, settingsFor(*m_server));
    m_services.setMdiArea(window.mdiArea());
    QVERIFY(!window.openModule(library));
    // Exactly one message: the failure must not be reported by both the loader and the window.
    QCOMPARE(m_dialogs.transcript().size(), 1);
    QCOMPARE(m_dialogs.transcript().constFirst().kind, QStringLiteral("error"));
    QVERIFY2(m_dialogs.transcript().constFirst().text.contains(message),
             qPrintable(m_dialogs.transcript().constFirst().text));
    QCOMPARE(moduleLog(), log);
    // a module that never loaded is not finalised; one that did is, once
    window.shutdownModules();
    QCOMPARE(moduleLog().count(QStringLiteral("Finalize")), log.isEmpty() ? 0 : 1);
}

// A row with a misspelt library or the wrong way of opening would only fail when an operator
// picks the screen.
void TestHostApp::catalogueNamesBuiltModulesWithTheirEntry()
{
    // Without this an empty catalogue would pass, as the loop below would check nothing.
    QVERIFY(!moduleCatalogue().isEmpty());
    for (const ScreenModule &screen : moduleCatalogue()) {
        // The entry a module must export depends on how its screen is opened: IniProc for one
        // opened from the menu, the load-screen entry for the others. Passing its name to load
        // makes a wrong openedBy in the catalogue fail here.
        const char *entry = screen.openedBy == OpenedBy::Menu ? host::kIniProc.name : host::kLoadScreen.name;
        ModuleLibrary module(screen.library);
        QVERIFY2(module.load({QStringLiteral(BUILT_MODULE_DIR)}, {QString::fromLatin1(entry)}),
                 qPrintable(screen.code + QStringLiteral(": ") + module.error()));
        // the unit table, in start order, with which units have an initialisation or finalisation
        const auto table = module.resolve(host::kGetPackageInfoTable);
        QVERIFY2(table && table(), qPrintable(screen.code));
        QStringList units;
        // Builds one string per unit, such as "Cli_pla07600 fini", with " init" or " fini" added
        // only when that pointer is set. The names are copied into QStrings, so nothing here
        // points into the library once it is unloaded.
        for (int i = 0; i < table()->unitCount; ++i) {
            const PackageUnitInfo &u = table()->units[i];
            units << QString::fromLatin1(u.name) + (u.initialization ? QStringLiteral(" init") : QString())
                    + (u.finalization ? QStringLiteral(" fini") : QString());
        }
        // A library absent from this hash yields an empty list and fails the comparison, so a new
        // catalogue library needs a row here with its units in start order.
        const QHash<QString, QStringList> expected{
            {QStringLiteral("PKG_PLA07600"),
             {"Pkg_pla07600", "Cli_pla07600 fini", "Cli_pla07610 fini", "Cli_pla07620"}},
            {QStringLiteral("PKG_PLA00113"), {"Pkg_pla00113", "Cli_pla00113 fini"}},
        };
        QCOMPARE(units, expected.value(screen.library));
        module.unload();
    }
    // ModuleLibrary reports through error() and leaves it to its caller to show a dialog, so the
    // transcript stays empty.
    QCOMPARE(m_dialogs.transcript().size(), 0);
}

// Installed, the host is bin/planning-host and the modules lib/planning/modules/ (as the
// package lays them out): found there without a modules/dir setting.
void TestHostApp::installedHostFindsItsModules()
{
    // A throwaway installation tree with only the directories and the one module that the search
    // needs.
    QTemporaryDir root;
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("bin")));
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("lib/planning/modules")));
    QVERIFY(QFile::copy(QStringLiteral(BUILT_MODULE_DIR "/libPKG_PLA00113.so"),
                        root.filePath(QStringLiteral("lib/planning/modules/libPKG_PLA00113.so"))));
    ModuleLibrary module(QStringLiteral("PKG_PLA00113"));
    // Default settings carry no modules directory, so the search paths have to be derived from the
    // bin directory passed in.
    QVERIFY2(module.load(HostSettings().moduleDirs(root.filePath(QStringLiteral("bin"))),
                         {QString::fromLatin1(host::kLoadScreen.name)}),
             qPrintable(module.error()));
    // Loading alone would not prove much, as the module could have come from another directory;
    // the file name shows that it is the copy under root.
    QCOMPARE(module.fileName(), root.filePath(QStringLiteral("lib/planning/modules/libPKG_PLA00113.so")));
    module.unload();
}

void TestHostApp::loginListsTheOperatorsBranchesAndRemembersAllButThePassword()
{
    const QString file = m_dir.filePath(QStringLiteral("host.ini"));
    // IniFormat keeps the store in a plain file, which is read as raw bytes at the end of the
    // test.
    QSettings store(file, QSettings::IniFormat);
    HostSettings initial = settingsFor(*m_server);
    initial.operador = QStringLiteral("ANA");
    initial.filial = QStringLiteral("0002"); // where she entered on an earlier run
    LoginDialog login(store, initial);
    login.show();
    QCOMPARE(login.operatorEdit()->text(), QStringLiteral("ANA"));
    // A remembered operator and branch are not enough to enter: the button stays disabled until
    // the server has answered with the branches.
    QVERIFY(!login.enterButton()->isEnabled());
    // The field already holds ANA; without clearing it the typed keys would be added to that text.
    login.operatorEdit()->clear();
    QTest::keyClicks(login.operatorEdit(), QStringLiteral("ANA"));
    QVERIFY(!login.enterButton()->isEnabled());
    QTest::keyClicks(login.passwordEdit(), QStringLiteral("senha-ana"));
    QTest::mouseClick(login.connectButton(), Qt::LeftButton);

    QCOMPARE(m_dialogs.transcriptText(), QString());
    QComboBox *branch = login.branchCombo();
    QCOMPARE(branch->count(), 2); // 0003 is not linked to ANA
    QCOMPARE(branch->itemText(0), QStringLiteral("0001 - Centro"));
    // The remembered branch is selected although 0001 comes first in the list.
    QCOMPARE(branch->currentText(), QStringLiteral("0002 - Norte"));
    QVERIFY(login.enterButton()->isEnabled());
    login.branchModeCheck()->setChecked(true);
    QTest::mouseClick(login.enterButton(), Qt::LeftButton);

    QCOMPARE(login.result(), int(QDialog::Accepted));
    const host::Session &s = login.session();
    QCOMPARE(s.operador, QStringLiteral("ANA"));
    QCOMPARE(s.nomeOperador, QStringLiteral("Ana Souza"));
    QCOMPARE(s.filiProc, QStringLiteral("0002"));
    QCOMPARE(s.nomeFiliProc, QStringLiteral("Norte"));
    QVERIFY(s.moduFili);
    QCOMPARE(s.webPort, m_server->port());
    QVERIFY(s.loggedIn());

    // Pending changes must be on disk before the file is opened directly below.
    store.sync();
    QSettings again(file, QSettings::IniFormat);
    const HostSettings remembered = HostSettings::load(again);
    QCOMPARE(remembered.operador, QStringLiteral("ANA"));
    QCOMPARE(remembered.filial, QStringLiteral("0002"));
    QCOMPARE(remembered.branchOf(QStringLiteral("ANA")), QStringLiteral("0002"));
    // BIA has never entered here, so her branch is empty even though the last one used on this
    // machine, 0002, is also one of hers.
    QCOMPARE(remembered.branchOf(QStringLiteral("BIA")), QString());
    QVERIFY(remembered.branchModeOf(QStringLiteral("ANA")));
    QCOMPARE(remembered.serverPort, m_server->port());
    QFile raw(file);
    QVERIFY(raw.open(QIODevice::ReadOnly));
    // Searches the whole file, so the password is caught under any key it might have been saved
    // in.
    QVERIFY(!raw.readAll().contains("senha-ana"));
    QVERIFY(login.passwordEdit()->text().isEmpty());
}

// Operators taking turns on one workstation: each is offered the branch they entered on last,
// never the one of the operator before; Return after the password enters on that branch at
// once, and chooses nothing for an operator who has not entered here yet.
void TestHostApp::returnLogsInOnTheOperatorsOwnBranch()
{
    QSettings store(m_dir.filePath(QStringLiteral("return.ini")), QSettings::IniFormat);
    // Carried from one dialog to the next as the host's memory: each login starts from these
    // settings and replaces them with what the dialog returns.
    HostSettings settings = settingsFor(*m_server);
    settings.setBranchMode(QStringLiteral("ANA"), true); // ANA entered in branch mode last time
    // types the operator and the password and presses Return; then, when the branch is still
    // to choose, moves down the list by down and enters with Return
    host::Session s;
    // A failed QCOMPARE in here returns from the lambda only, and the test carries on after the
    // call. s is therefore reset first, so that the checks after a failed login do not pass on the
    // session of the previous operator.
    const auto logIn = [&](const char *op, const char *password, int down, bool enteredAtOnce) {
        s = host::Session();
        LoginDialog login(store, settings);
        login.show();
        login.operatorEdit()->clear();
        QTest::keyClicks(login.operatorEdit(), QString::fromLatin1(op));
        QTest::keyClicks(login.passwordEdit(), QString::fromLatin1(password));
        QTest::keyClick(login.passwordEdit(), Qt::Key_Return);
        QCOMPARE(m_dialogs.transcriptText(), QString());
        QCOMPARE(login.operatorEdit()->text(), QString::fromLatin1(op).toUpper());
        QCOMPARE(login.result() == int(QDialog::Accepted), enteredAtOnce);
        if (!enteredAtOnce) {
            // When the branch is still to choose, the focus must have moved to the list, so that
            // the operator can go on with the keyboard alone.
            QCOMPARE(QApplication::focusWidget(), login.branchCombo());
            for (int i = 0; i < down; ++i)
                QTest::keyClick(login.branchCombo(), Qt::Key_Down);
            QTest::keyClick(login.branchCombo(), Qt::Key_Return);
            QCOMPARE(login.result(), int(QDialog::Accepted));
        }
        settings = login.hostSettings();
        s = login.session();
    };

    // BIA's list is 0002, 0003. It starts on its first row, so one Down reaches 0003. She must
    // choose because no branch is remembered for her.
    logIn("bia", "senha-bia", 1, false); // codes are kept in upper case
    QCOMPARE(s.operador, QStringLiteral("BIA"));
    QCOMPARE(s.filiProc, QStringLiteral("0003"));
    QVERIFY(!s.moduFili); // ANA's choice is not BIA's
    // ANA's list is 0001, 0002, so one Down gives 0002. Branch mode comes back on from the setting
    // made at the top, untouched by BIA's login in between.
    logIn("ANA", "senha-ana", 1, false);
    QCOMPARE(s.filiProc, QStringLiteral("0002"));
    QVERIFY(s.moduFili);
    // BIA works for 0002 too, but ANA's 0002 is not hers: one Return enters on her own 0003
    logIn("BIA", "senha-bia", 0, true);
    QCOMPARE(s.filiProc, QStringLiteral("0003"));
    QVERIFY(!s.moduFili);

    // a wrong password (here with a click on "Conectar") is selected, and the focus back in
    // its field, so the right one typed next replaces it
    LoginDialog again(store, settings);
    again.show();
    again.operatorEdit()->clear();
    QTest::keyClicks(again.operatorEdit(), QStringLiteral("ANA"));
    QTest::keyClicks(again.passwordEdit(), QStringLiteral("senha-errada"));
    // Takes the focus out of the password field, so that finding it there after the refusal proves
    // the dialog moved it back.
    again.connectButton()->setFocus();
    QTest::mouseClick(again.connectButton(), Qt::LeftButton);
    QCOMPARE(m_dialogs.transcriptText(), QStringLiteral("error: Operador ou senha inválidos."));
    // The expected refusal is removed so that the empty transcript checked further down covers
    // only the second attempt.
    m_dialogs.clearTranscript();
    QCOMPARE(QApplication::focusWidget(), again.passwordEdit());
    QCOMPARE(again.passwordEdit()->selectedText(), QStringLiteral("senha-errada"));
    // Typed without clearing the field: if the old text were not selected, the password would
    // become "senha-erradasenha-ana" and be refused.
    QTest::keyClicks(again.passwordEdit(), QStringLiteral("senha-ana"));
    // Key_Enter is the keypad key, distinct from the Key_Return used elsewhere; both must log in.
    QTest::keyClick(again.passwordEdit(), Qt::Key_Enter);
    QCOMPARE(again.result(), int(QDialog::Accepted));
    QCOMPARE(again.session().filiProc, QStringLiteral("0002"));
    QCOMPARE(m_dialogs.transcriptText(), QString());
    settings = again.hostSettings();

    // another branch chosen with the mouse is the one proposed from then on
    {
        LoginDialog other(store, settings);
        other.show();
        // The operator field is left alone, because the dialog opens with ANA, the last to enter
        // according to settings.
        other.passwordEdit()->setText(QStringLiteral("senha-ana"));
        QTest::mouseClick(other.connectButton(), Qt::LeftButton);
        QCOMPARE(other.branchCombo()->currentText(), QStringLiteral("0002 - Norte"));
        // Row 0 is 0001. The following login with no Down must then enter at once on 0001, so the
        // new choice has replaced 0002.
        other.branchCombo()->setCurrentIndex(0);
        QTest::mouseClick(other.enterButton(), Qt::LeftButton);
        QCOMPARE(other.session().filiProc, QStringLiteral("0001"));
        settings = other.hostSettings();
    }
    logIn("ANA", "senha-ana", 0, true);
    QCOMPARE(s.filiProc, QStringLiteral("0001"));
}

// The main window opens maximised the first time, then as the operator left it.
void TestHostApp::mainWindowOpensAsLeft()
{
    QSettings store(m_dir.filePath(QStringLiteral("window.ini")), QSettings::IniFormat);
    host::Session session;
    session.operador = QStringLiteral("ANA");
    {
        MainWindow window(session, settingsFor(*m_server));
        // The store is still empty here, which is the first-run case.
        showMainWindow(window, store);
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(window.isMaximized());
        // The window has to leave the maximised state before it can take a size of its own.
        window.showNormal();
        window.setGeometry(40, 50, 700, 500);
        // A window system may apply the new size later, so this waits for it; saving earlier could
        // store the maximised size.
        QTRY_COMPARE(window.size(), QSize(700, 500));
        // Must run while the window still exists, as its state is read from it.
        rememberMainWindow(window, store);
    }
    MainWindow window(session, settingsFor(*m_server));
    showMainWindow(window, store);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(!window.isMaximized());
    // Only the size is compared, not the position 40, 50, which a window manager may decide for
    // itself.
    QCOMPARE(window.size(), QSize(700, 500));
}

void TestHostApp::localeSettingComesBeforeAnyScreen_data()
{
    QTest::addColumn<QString>("setting"); // empty: the default of a fresh settings file
    QTest::addColumn<QString>("name");
    QTest::newRow("default") << QString() << "pt_BR";
    // The expected name is taken from the machine running the test. If that is pt_BR, this row
    // goes through the Portuguese checks as well.
    QTest::newRow("the machine's") << "system" << QLocale::system().name();
}

void TestHostApp::localeSettingComesBeforeAnyScreen()
{
    QFETCH(QString, setting);
    QFETCH(QString, name);
    // The default locale and installed translators belong to the whole application. The guard
    // restores them on every way out, including a failed comparison, the early return and the
    // skip, so later tests do not run in Portuguese by accident.
    const auto restore = qScopeGuard([] {
        QLocale::setDefault(QLocale::c());
        for (QTranslator *t : QCoreApplication::instance()->findChildren<QTranslator *>()) {
            QCoreApplication::removeTranslator(t);
            delete t;
        }
    });
    QSettings store(m_dir.filePath(QStringLiteral("locale.ini")), QSettings::IniFormat);
    // Both rows use the same ini file, so a value left by one must not reach the other.
    store.clear();
    if (!setting.isEmpty())
        store.setValue(QStringLiteral("ui/locale"), setting);
    const HostSettings settings = HostSettings::load(store);
    const QLocale applied = applyLocale(settings.locale);
    QCOMPARE(applied.name(), name);
    QCOMPARE(QLocale().name(), name);
    if (name != QLatin1String("pt_BR"))
        return;
    // A QLocale made without arguments follows the default that applyLocale set, which is what
    // code elsewhere gets when it formats dates.
    QCOMPARE(QLocale().monthName(3), QStringLiteral("março"));
    QCOMPARE(QLocale().toString(QDate(2024, 3, 15), QLocale::ShortFormat), QStringLiteral("15/03/2024"));
    const QString qmFile = QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_pt_BR.qm");
    if (!QFile::exists(qmFile))
        QSKIP("Qt's translations (qt6-translations-l10n) are not installed");
    // Qt's own texts (dialog buttons, socket errors) come in Portuguese too
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancelar"));

    // and Qt's file dialog, on a machine whose own locale is not Brazilian: its labels, the
    // kinds of its entries, its dates
    QTemporaryDir folder;
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("relatorios")));
    QFile pdf(folder.filePath(QStringLiteral("mensal.pdf")));
    QVERIFY(pdf.open(QIODevice::WriteOnly));
    pdf.close();
    QFileDialog dialog(nullptr, QStringLiteral("Salvar relatório como"), folder.path());
    // The checks below look up Qt's own child widgets by object name, and a native dialog has none
    // of them.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    host::useApplicationLocale(dialog);
    dialog.setViewMode(QFileDialog::Detail);
    dialog.show();
    auto *look = dialog.findChild<QLabel *>(QStringLiteral("lookInLabel"));
    QVERIFY(look);
    QCOMPARE(look->text(), QStringLiteral("Procurar em:"));
    auto *list = dialog.findChild<QTreeView *>(QStringLiteral("treeView"));
    QVERIFY(list);
    // The file system model fills in the background, so the two entries may not be there when the
    // dialog is first shown.
    QTRY_COMPARE(list->model()->rowCount(list->rootIndex()), 2);
    QStringList rows;
    for (int r = 0; r < 2; ++r) {
        // Of the detail columns, 0 is the name, 2 the kind and 3 the modification date. The date
        // is only parsed, since its value depends on when the test runs.
        const QModelIndex name = list->model()->index(r, 0, list->rootIndex());
        rows << name.data().toString() + QLatin1Char('|') + name.siblingAtColumn(2).data().toString();
        QVERIFY2(QDateTime::fromString(name.siblingAtColumn(3).data().toString(), QStringLiteral("dd/MM/yyyy HH:mm"))
                     .isValid(),
                 qPrintable(name.siblingAtColumn(3).data().toString()));
    }
    // The order of the view is not under test; sorting makes the comparison independent of it.
    rows.sort();
    QCOMPARE(rows, (QStringList{"mensal.pdf|Arquivo pdf", "relatorios|Pasta"}));
}

void TestHostApp::refusedLoginIsAMessage_data()
{
    QTest::addColumn<QString>("operador");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message");
    QTest::newRow("wrong password") << "ANA"
                                    << "errada"
                                    << "error: Operador ou senha inválidos.";
    // The password is right here, so this refusal concerns the missing branches and not the
    // credentials.
    QTest::newRow("no branch") << "SEMFILIAL"
                               << "senha-x"
                               << "error: O operador SEMFILIAL não está vinculado a nenhuma filial.";
}

void TestHostApp::refusedLoginIsAMessage()
{
    QFETCH(QString, operador);
    QFETCH(QString, password);
    QFETCH(QString, message);
    QSettings store(m_dir.filePath(QStringLiteral("refused.ini")), QSettings::IniFormat);
    LoginDialog login(store, settingsFor(*m_server));
    login.operatorEdit()->setText(operador);
    login.passwordEdit()->setText(password);
    // Called directly so that the return value can be checked along with the message.
    QVERIFY(!login.connectToServer());
    QCOMPARE(m_dialogs.transcriptText(), message);
    QCOMPARE(login.branchCombo()->count(), 0);
    QVERIFY(!login.enterButton()->isEnabled());
    // Bypasses the disabled button, as another path to accept() could: the dialog itself must
    // refuse to finish without a login.
    login.accept();
    QVERIFY(login.result() != int(QDialog::Accepted));
}

void TestHostApp::costTypesFillTheComboAndGiveTheirNumbers()
{
    // The connection below is given a server name, host and port but no operator or password, so a
    // logged-in session is put into the services first.
    m_services.setSession(
        host::login(QStringLiteral("127.0.0.1"), m_server->port(), QStringLiteral("ANA"), QStringLiteral("senha-ana")));
    host::TNetConnection net;
    net.setServerName(QStringLiteral("Cus00000.rdmCustProd"));
    net.setHost(QStringLiteral("127.0.0.1"));
    net.setPort(m_server->port());
    QComboBox combo;
    // Returns the names for the combo and also sets dtmCustProd, the data module that the caller
    // has to release.
    combo.addItems(host::ListaTipoCusto(net, host::dtmCustProd));
    net.close();
    QVERIFY(host::dtmCustProd);
    host::dtmCustProd.reset(); // the caller frees it; the numbers stay
    QCOMPARE(combo.count(), 2);
    QCOMPARE(combo.itemText(1), QStringLiteral("Última compra"));
    // Row 1 is the type with code 03, so the number is 3. It comes from the code, not from the
    // position.
    QCOMPARE(host::NumeroTipoCusto(1), 3);

    // The code is tried first and the name is the fallback: 03 finds row 1; 07 is unknown, so
    // "Custo médio" finds row 0; 07 with an empty name leaves nothing selected, index -1.
    host::PreencheCombo(&combo, QStringLiteral("03"), QString());
    QCOMPARE(combo.currentIndex(), 1);
    host::PreencheCombo(&combo, QStringLiteral("07"), QStringLiteral("Custo médio"));
    QCOMPARE(combo.currentIndex(), 0);
    host::PreencheCombo(&combo, QStringLiteral("07"), QString());
    QCOMPARE(combo.currentIndex(), -1);
    // No selection is an error for the caller: the message is shown and Abort then ends the
    // operation, so no number is returned.
    QVERIFY_THROWS_EXCEPTION(host::Abort, host::NumeroTipoCusto(-1));
    QCOMPARE(m_dialogs.transcriptText(), QStringLiteral("error: Tipo de custo deve ser informado."));
    // init does not reset the session, so it is cleared here before the next test.
    m_services.setSession({});
}

void TestHostApp::autorizaAsksAndTheServerDecides_data()
{
    QTest::addColumn<QStringList>("logins"); // "operator password" per prompt; "" gives up
    QTest::addColumn<bool>("granted");
    QTest::addColumn<QString>("transcript");
    const QString wrong = QStringLiteral("Autorização recusada: operador ou senha inválidos.");
    // Builds the transcript of a repeated prompt: the reason and the attempt number precede the
    // original question. again(wrong, 2, "ANA") ends in "Tentativa 2 de 3.", a new line, then
    // "Liberar cardápios. [ANA]". The arg calls are chained, so why must not contain a place
    // marker such as %2.
    const auto again = [](const QString &why, int n, const char *who) {
        return QStringLiteral("login: %1 Tentativa %2 de 3.\nLiberar cardápios. [%3]").arg(why).arg(n).arg(who);
    };
    QTest::newRow("granted") << QStringList{"ANA senha-ana"} << true << "login: Liberar cardápios. [ANA]";
    QTest::newRow("the operator in lower case")
        << QStringList{"ana senha-ana"} << true << "login: Liberar cardápios. [ana]";
    QTest::newRow("a wrong password, then the right one")
        << QStringList{"ANA errada", "ANA senha-ana"} << true
        << "login: Liberar cardápios. [ANA]\n" + again(wrong, 2, "ANA");
    // BIA's password is right, so the refusal names the missing right instead. It uses up an
    // attempt just as a wrong password does, and ANA is asked as number 2.
    QTest::newRow("an operator without the right, then one with it")
        << QStringList{"BIA senha-bia", "ANA senha-ana"} << true
        << "login: Liberar cardápios. [BIA]\n"
            + again(
                QStringLiteral(
                    "Autorização recusada: o operador BIA não tem o direito \"Liberar cardápios fora da meta de custo\"."),
                2, "ANA");
    // (another operator: the server makes one who keeps failing wait, which the next rows' logins would meet)
    QTest::newRow("three wrong passwords")
        << QStringList{"SEMFILIAL errada", "SEMFILIAL errada", "SEMFILIAL errada"} << false
        << "login: Liberar cardápios. [SEMFILIAL]\n" + again(wrong, 2, "SEMFILIAL") + "\n"
            + again(wrong, 3, "SEMFILIAL") + "\nerror: " + wrong;
    QTest::newRow("gave up") << QStringList{""} << false << "login: Liberar cardápios. [gave up]";
    // Giving up ends the prompts with no error message, unlike the third refusal, which adds one.
    QTest::newRow("a wrong password, then gave up")
        << QStringList{"ANA errada", ""} << false << "login: Liberar cardápios. [ANA]\n" + again(wrong, 2, "gave up");
}

void TestHostApp::autorizaAsksAndTheServerDecides()
{
    QFETCH(QStringList, logins);
    QFETCH(bool, granted);
    QFETCH(QString, transcript);
    m_services.setSession(
        host::login(QStringLiteral("127.0.0.1"), m_server->port(), QStringLiteral("ANA"), QStringLiteral("senha-ana")));
    // The answers are queued before Autoriza is called, because it asks and waits inside that one
    // call. "ANA senha-ana" splits into the operator before the first space and the password after
    // it.
    for (const QString &login : logins) {
        if (login.isEmpty())
            m_dialogs.loginGiveUp();
        else
            m_dialogs.answerLogin(login.section(' ', 0, 0), login.section(' ', 1));
    }
    host::TNetConnection net;
    net.setServerName(QStringLiteral("PLA07600.rdmAprovCardFili"));
    net.setHost(QStringLiteral("127.0.0.1"));
    net.setPort(m_server->port());
    // The session belongs to ANA throughout, yet the BIA and SEMFILIAL rows are refused: what
    // counts is who answers the prompt, not who is logged in.
    QCOMPARE(host::Autoriza(net, 9, QStringLiteral("LIBERA_CAR_FOR_META"), QStringLiteral("Liberar cardápios.")),
             granted);
    QCOMPARE(m_dialogs.transcriptText(), transcript);
    QCOMPARE(m_dialogs.pendingAnswers(), 0);
    m_services.setSession({});
}

// Creates a QApplication, needed because the tests use widgets. The moc file is included after it
// because the Q_OBJECT class is defined in this source file rather than in a header.
QTEST_MAIN(TestHostApp)
#include "tst_hostapp.moc"
