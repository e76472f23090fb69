// LoadBPL("PLA00113", ...) in the real host: the main window's screen registry loads the real
// libPKG_PLA00113.so from the build's module folder and hands it the values, against a real
// planning-server process.

#include "main_window.h"
#include "restriction_fixture.h"

#include "host/services/operation.h"
#include "host/services/screen_registry.h"
#include "host/context/services.h"
#include "scripted_dialogs.h"

#include <QAbstractItemView>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace hostapp;

class TestPla00113Host : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void loadBplOpensTheScreenOfTheRealModule();

private:
    RestrictionFixture m_fixture;
};

void TestPla00113Host::initTestCase()
{
    const QString failed = m_fixture.setUp();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
}

void TestPla00113Host::loadBplOpensTheScreenOfTheRealModule()
{
    host::ScriptedDialogs dialogs;
    host::Services services;
    services.setDialogs(&dialogs);
    host::ScopedServices installed(services);
    const host::Session session = m_fixture.login(QStringLiteral("ANA"), QStringLiteral("0001"));
    QVERIFY(session.loggedIn());
    services.setSession(session);

    HostSettings settings;
    settings.serverHost = QStringLiteral("127.0.0.1");
    settings.serverPort = m_fixture.server().port();
    settings.modulesDir = QStringLiteral(PLA00113_MODULE_DIR);
    MainWindow window(session, settings);
    services.setMainForm(&window);
    services.setMdiArea(window.mdiArea());
    services.setScreens(&window.screens());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // the module's server call runs an event loop of its own: wait until the screen is on show
    QStringList seen;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        QWidget *screen = QApplication::activeModalWidget();
        if (!screen)
            return;
        poll.stop();
        seen << screen->windowTitle();
        if (auto *code = screen->findChild<QLabel *>(QStringLiteral("lblCodTela")))
            seen << code->text();
        if (auto *grid = screen->findChild<QAbstractItemView *>(QStringLiteral("dbgRestricoes")))
            seen << QString::number(grid->model()->rowCount());
        if (auto *summary = screen->findChild<QLabel *>(QStringLiteral("lblResumo")))
            seen << summary->text();
        if (auto *close = screen->findChild<QToolButton *>(QStringLiteral("sbtCancel")))
            QTest::mouseClick(close, Qt::LeftButton);
    });
    poll.start(10);
    QTimer safety;
    safety.setSingleShot(true);
    connect(&safety, &QTimer::timeout, this, [] {
        if (QWidget *modal = QApplication::activeModalWidget())
            modal->close();
    });
    safety.start(20000);

    // the approval screen's five values: its fifth is the address of a flag of its own
    bool flag = true;
    const QVariantList values{QStringLiteral("CALCULA"), QStringLiteral("0001"), QStringLiteral("00001"),
                              QDate(2024, 3, 1), qint64(quintptr(&flag))};
    QVERIFY(host::runGuarded([&] { host::LoadBPL(QStringLiteral("PLA00113"), values); }));
    QCOMPARE(dialogs.transcriptText(), QString());
    QCOMPARE(seen,
             (QStringList{"Restrições Contratuais do Cardápio", "PLA00113", "3",
                          "Restrições infringidas pelo cardápio: 1 de 3."}));
    ModuleLibrary *module = window.module(QStringLiteral("PKG_PLA00113"));
    QVERIFY(module && module->loaded());
    QVERIFY(module->fileName().startsWith(QStringLiteral(PLA00113_MODULE_DIR)));

    // a failure inside the module is reported there and never crosses back into the host
    QVERIFY(host::runGuarded([&] { host::LoadBPL(QStringLiteral("PLA00113"), {QStringLiteral("CALCULA")}); }));
    const QString shown = dialogs.transcriptText();
    QVERIFY2(shown.startsWith(QStringLiteral("error: Tela PLA00113: esperados")) && shown.count(QLatin1Char('\n')) <= 1,
             qPrintable(shown));

    QVERIFY(window.close());
    QVERIFY(!window.module(QStringLiteral("PKG_PLA00113")));
}

QTEST_MAIN(TestPla00113Host)
#include "tst_pla00113_host.moc"
