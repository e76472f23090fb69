// From login to the open approval screen: the host's real login dialog and main window with
// the real Qt dialogs, against a real planning-server process, loading the real
// libPKG_PLA07600.so from the build's module folder through the menu.

#include "login_dialog.h"
#include "main_window.h"
#include "module_fixture.h"

#include "host/db/dtm_db_geral.h"
#include "host/services/services.h"
#include "host/ui/qt_dialogs.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace hostapp;

namespace {

// Closes any box that comes up unasked and keeps its text, so a failure shows in the test
// instead of hanging it on a modal loop.
class UnexpectedBoxes : public QObject {
public:
    UnexpectedBoxes()
    {
        // A timer still fires inside the nested event loop of a modal dialog, so this runs while
        // the code that opened the box is blocked. One modal widget is closed per tick, and
        // stacked ones go on later ticks.
        connect(&m_poll, &QTimer::timeout, this, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            auto *box = qobject_cast<QMessageBox *>(modal);
            // A modal that is not a message box has no common text to read, so its class name is
            // recorded instead.
            seen << (box ? box->text() : modal->metaObject()->className());
            modal->close();
        });
        m_poll.start(50);
    }
    QStringList seen;

private:
    QTimer m_poll;
};

} // namespace

class TestPla07600Host : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void logInAndOpenTheApprovalScreenFromTheMenu();

private:
    // Held by the test object, so the server process serves the test functions after initTestCase
    // has returned.
    ModuleFixture m_fixture;
    QTemporaryDir m_dir;
};

void TestPla07600Host::initTestCase()
{
    const QString failed = m_fixture.setUp();
    // Qt Test skips the test functions when initTestCase fails, so a broken set-up is reported
    // once with its reason.
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
}

void TestPla07600Host::logInAndOpenTheApprovalScreenFromTheMenu()
{
    UnexpectedBoxes boxes;
    host::QtDialogs dialogs;
    host::Services services;
    services.setDialogs(&dialogs);
    // Declared after services and dialogs, and therefore destroyed before both.
    host::ScopedServices installed(services);

    HostSettings settings;
    settings.serverHost = QStringLiteral("127.0.0.1");
    settings.serverPort = m_fixture.server().port();
    settings.modulesDir = QStringLiteral(PLA07600_MODULE_DIR);
    // An ini file in the temporary directory keeps the login dialog away from the user's own
    // settings.
    QSettings store(m_dir.filePath(QStringLiteral("host.ini")), QSettings::IniFormat);

    host::Session session;
    {
        LoginDialog login(store, settings);
        login.show();
        QVERIFY(QTest::qWaitForWindowExposed(&login));
        QTest::keyClicks(login.operatorEdit(), QStringLiteral("ANA"));
        QTest::keyClicks(login.passwordEdit(), ModuleFixture::passwordOf(QStringLiteral("ANA")));
        QTest::mouseClick(login.connectButton(), Qt::LeftButton);
        QCOMPARE(boxes.seen, QStringList());
        // The two entries are ANA's FILIOPER rows, 0001 and 0002; branch 0003 must not be offered.
        QCOMPARE(login.branchCombo()->count(), 2);
        // The entries are matched by prefix because their text starts with the branch code.
        // Without a match findText gives -1, which clears the selection.
        login.branchCombo()->setCurrentIndex(login.branchCombo()->findText(QStringLiteral("0001"), Qt::MatchStartsWith));
        QTest::mouseClick(login.enterButton(), Qt::LeftButton);
        QCOMPARE(login.result(), int(QDialog::Accepted));
        session = login.session();
        settings = login.hostSettings();
    }
    QCOMPARE(session.filiProc, QStringLiteral("0001"));
    services.setSession(session);

    host::TdtmDBGeral db;
    // The host opens the same SQLite file that the server process uses. The object is declared
    // outside the window's block so that it outlives the window and its screens.
    db.open(host::TdtmDBGeral::Config::sqlite(m_fixture.database()));
    services.setDatabase(&db);

    {
        MainWindow window(session, settings);
        dialogs.setMainForm(&window);
        services.setMainForm(&window);
        services.setMdiArea(window.mdiArea());
        services.setScreens(&window.screens());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QAction *entry = nullptr;
        // Walks the top-level menus one level deep and leaves entry null when no action has this
        // exact text.
        for (QAction *menu : window.menuBar()->actions())
            if (menu->menu())
                for (QAction *a : menu->menu()->actions())
                    if (a->text() == QStringLiteral("Aprovação do Cardápio pela Filial"))
                        entry = a;
        QVERIFY(entry);
        entry->trigger();
        entry->trigger();  // brings the open screen forward
        QCOMPARE(boxes.seen, QStringList());
        // The wait indicator must be off again once the screen is open.
        QVERIFY(!dialogs.waitShown());

        const QList<QMdiSubWindow *> children = window.mdiArea()->subWindowList();
        // Two triggers and one child window: the second must reuse the open screen.
        QCOMPARE(children.size(), 1);
        QMdiSubWindow *child = children.constFirst();
        QCOMPARE(child->windowTitle(), QStringLiteral("Aprovação do Cardápio pela Filial"));
        QVERIFY(child->isVisible());
        auto *code = child->findChild<QLabel *>(QStringLiteral("lblCodTela"));
        QVERIFY(code);
        QCOMPARE(code->text(), QStringLiteral("PLA07600"));
        auto *costTypes = child->findChild<QComboBox *>(QStringLiteral("cbbTipoCust"));
        QVERIFY(costTypes);
        // This text comes by way of the data: branch 0001 has cost type 03 in PARAMPLANEJA, and
        // TIPOCUSTO names 03 "Última compra".
        QCOMPARE(costTypes->currentText(), QStringLiteral("Última compra"));
        ModuleLibrary *module = window.module(QStringLiteral("PKG_PLA07600"));
        QVERIFY(module && module->loaded());
        // The path shows that the library came from the build's folder and not from another place
        // on the loader's search path.
        QVERIFY(module->fileName().startsWith(QStringLiteral(PLA07600_MODULE_DIR)));

        // closing the host closes the screen before the module goes
        QVERIFY(window.close());
        QVERIFY(window.mdiArea()->subWindowList().isEmpty());
        QVERIFY(!window.module(QStringLiteral("PKG_PLA07600")));
    }
    // db is destroyed before services, being declared later, so the pointer is taken out first.
    services.setDatabase(nullptr);
    QCOMPARE(boxes.seen, QStringList());
}

QTEST_MAIN(TestPla07600Host)
#include "tst_pla07600_host.moc"
