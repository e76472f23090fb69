// approval-screenshot: the host with the approval screen open, as a picture for the docs.
// Logs in through the host's real login dialog (operator, password and branch from the
// environment: PLANNING_SHOT_OPERATOR, PLANNING_SHOT_PASSWORD, PLANNING_SHOT_BRANCH), opens
// the screen from the menu and saves the whole screen as a PNG. Run it under Xvfb:
//   approval-screenshot --server 127.0.0.1:PORT --database demo.sqlite --modules DIR out.png

#include "login_dialog.h"
#include "main_window.h"

#include "host/db/dtm_db_geral.h"
#include "host/services/operation.h"
#include "host/services/services.h"
#include "host/ui/qt_dialogs.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

// Builds a host in one process, logs in by filling and clicking the login dialog, opens one module
// and saves the screen as an image. The session from the dialog goes to the services and the main
// window, and the module reaches both through the installed services. Errors go to stderr and give
// exit code 1. Up to the main window a failure returns at once; after that it is kept in rc so
// that the modules are still shut down.
int fail(const QString &why)
{
    std::fprintf(stderr, "approval-screenshot: %s\n", qPrintable(why));
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCommandLineParser cli;
    const QCommandLineOption server(QStringLiteral("server"), QStringLiteral("host:port"), QStringLiteral("address"));
    const QCommandLineOption database(QStringLiteral("database"), QStringLiteral("SQLite file"), QStringLiteral("file"));
    const QCommandLineOption modules(QStringLiteral("modules"), QStringLiteral("module folder"), QStringLiteral("dir"));
    cli.addOptions({server, database, modules});
    cli.addPositionalArgument(QStringLiteral("out"), QStringLiteral("PNG file to write"));
    cli.process(app);
    if (cli.positionalArguments().size() != 1 || !cli.isSet(server))
        return fail(QStringLiteral("usage: approval-screenshot --server HOST:PORT [--database FILE] [--modules DIR] OUT.png"));
    const QString address = cli.value(server);
    const qsizetype colon = address.lastIndexOf(QLatin1Char(':'));
    const QString password = qEnvironmentVariable("PLANNING_SHOT_PASSWORD");
    if (colon <= 0 || password.isEmpty())
        return fail(QStringLiteral("needs --server HOST:PORT and PLANNING_SHOT_PASSWORD"));

    host::QtDialogs dialogs;
    host::Services services;
    services.setDialogs(&dialogs);
    host::ScopedServices installed(services);

    hostapp::HostSettings settings;
    settings.serverHost = address.left(colon);
    settings.serverPort = address.mid(colon + 1).toInt();
    settings.modulesDir = cli.value(modules);
    // The login dialog saves settings, so it gets a file in a temporary folder that is deleted at
    // the end.
    QTemporaryDir dir;
    QSettings store(dir.filePath(QStringLiteral("host.ini")), QSettings::IniFormat);

    host::Session session;
    {
        // The block destroys the dialog before the main window is built. The session is copied out
        // first.
        hostapp::LoginDialog login(store, settings);
        login.show();
        QTest::qWait(100);
        login.operatorEdit()->setText(qEnvironmentVariable("PLANNING_SHOT_OPERATOR", QStringLiteral("MATRIZ")));
        login.passwordEdit()->setText(password);
        login.connectButton()->click();
        // Items begin with the branch code, so "0001" is matched as a prefix. A failed connection
        // leaves nothing to find and ends here too.
        const int branch = login.branchCombo()->findText(qEnvironmentVariable("PLANNING_SHOT_BRANCH", QStringLiteral("0001")),
                                                         Qt::MatchStartsWith);
        if (branch < 0)
            return fail(QStringLiteral("the login gave no such branch"));
        login.branchCombo()->setCurrentIndex(branch);
        login.enterButton()->click();
        if (login.result() != QDialog::Accepted)
            return fail(QStringLiteral("the login was not accepted"));
        session = login.session();
    }
    services.setSession(session);

    host::TdtmDBGeral db;
    if (cli.isSet(database)) {
        if (!host::runGuarded([&] { db.open(host::TdtmDBGeral::Config::sqlite(cli.value(database))); }))
            return fail(QStringLiteral("the database could not be opened"));
        services.setDatabase(&db);
    }

    int rc = 0;
    {
        hostapp::MainWindow window(session, settings);
        dialogs.setMainForm(&window);
        services.setMainForm(&window);
        services.setMdiArea(window.mdiArea());
        services.setScreens(&window.screens());
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        window.setGeometry(screen);
        window.show();
        // Runs the event loop so the window is laid out and painted; the longer wait below does
        // the same for the module's screen.
        QTest::qWait(200);
        if (!window.openModule(QStringLiteral("PKG_PLA07600")))
            rc = fail(QStringLiteral("the approval module did not open"));
        QTest::qWait(500);
        const QString out = cli.positionalArguments().constFirst();
        // Window 0 stands for the whole screen. A failed opening skips the picture, so no image
        // without the screen is written.
        if (rc == 0 && !QGuiApplication::primaryScreen()->grabWindow(0).save(out, "PNG"))
            rc = fail(QStringLiteral("cannot write %1").arg(out));
        // Modules are shut down while the window and services still exist. The screens belong to
        // the window, so the services drop that pointer before the block ends.
        window.shutdownModules();
        services.setScreens(nullptr);
    }
    // db is declared after services and so is destroyed before it. Clearing the pointer keeps
    // services from holding a dead database.
    services.setDatabase(nullptr);
    return rc;
}
