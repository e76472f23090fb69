// planning-host: logs the operator in, then opens the main window whose menu loads modules.

#include "host_settings.h"
#include "host_startup.h"
#include "login_dialog.h"
#include "main_window.h"

#include "host/db/dtm_db_geral.h"
#include "host/net/login.h"
#include "host/context/services.h"
#include "host/ui/dialogs/qt_dialogs.h"
#include "version/build_version.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QSettings>

#include <cstdio>
#include <memory>

// Returns 2 for a malformed --server value, 1 when the login is not accepted, and otherwise the
// event loop's result; cli.process can also end the program itself, for --help or an unknown
// option. Locals are destroyed in reverse order, so the store, the dialogs and the services
// outlive the login dialog and the main window that use them.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Both names must be set before the default QSettings is built below, because it derives its
    // storage location from them.
    QApplication::setOrganizationName(QStringLiteral("planning"));
    QApplication::setApplicationName(QStringLiteral("planning-host"));
    QApplication::setApplicationVersion(QString::fromLatin1(planning::buildVersion()));

    QCommandLineParser cli;
    cli.setApplicationDescription(QStringLiteral("Desktop host of the planning modules."));
    cli.addHelpOption();
    cli.addVersionOption();
    const QCommandLineOption settingsFile(QStringLiteral("settings"), QStringLiteral("Settings file (INI) to use."),
                                          QStringLiteral("file"));
    const QCommandLineOption server(QStringLiteral("server"), QStringLiteral("Server address as host:port."),
                                    QStringLiteral("host:port"));
    const QCommandLineOption op(QStringLiteral("operator"), QStringLiteral("Operator filled in at login."),
                                QStringLiteral("code"));
    const QCommandLineOption modules(QStringLiteral("modules"), QStringLiteral("Folder holding the modules."),
                                     QStringLiteral("dir"));
    const QCommandLineOption database(
        QStringLiteral("database"),
        QStringLiteral("SQLite file the look-ups and report data are read from directly (read-only); "
                       "without it they come through the application server."),
        QStringLiteral("file"));
    cli.addOptions({settingsFile, server, op, modules, database});
    cli.process(app);

    std::unique_ptr<QSettings> store = cli.isSet(settingsFile)
        ? std::make_unique<QSettings>(cli.value(settingsFile), QSettings::IniFormat)
        : std::make_unique<QSettings>();
    hostapp::HostSettings settings = hostapp::HostSettings::load(*store);
    if (cli.isSet(server)) {
        const QString value = cli.value(server);
        // The last colon splits host from port: "srv:8080" gives position 3, host "srv" and port
        // 8080. A missing colon or an empty host (":8080", position 0) leaves portOk false and is
        // refused.
        const qsizetype colon = value.lastIndexOf(QLatin1Char(':'));
        bool portOk = false;
        const int port = colon > 0 ? value.mid(colon + 1).toInt(&portOk) : 0;
        if (!portOk || port <= 0 || port > 65535) {
            std::fprintf(stderr, "planning-host: --server wants host:port, got %s\n", qPrintable(value));
            return 2;
        }
        settings.serverHost = value.left(colon);
        settings.serverPort = port;
    }
    if (cli.isSet(op))
        settings.operador = cli.value(op);
    if (cli.isSet(modules))
        settings.modulesDir = cli.value(modules);
    if (cli.isSet(database)) {
        settings.databaseDriver = QStringLiteral("sqlite");
        settings.databaseName = cli.value(database);
    }

    hostapp::applyLocale(settings.locale);

    host::QtDialogs dialogs;
    host::Services services;
    services.setDialogs(&dialogs);
    services.setSettings(store.get());
    host::ScopedServices installed(services);

    host::Session session;
    {
        hostapp::LoginDialog login(*store, settings);
        if (login.exec() != QDialog::Accepted)
            return 1;
        // Copied out because the dialog's accessors return references to its own members, which
        // end with this block.
        session = login.session();
        settings = login.hostSettings();
    }
    services.setSession(session);

    // Declared outside the window's block so that it outlives the screens that read through it.
    host::TdtmDBGeral db;
    // the screens still open without a database; their look-ups then say it is missing
    if (hostapp::openHostDatabase(db, settings))
        services.setDatabase(&db);

    int rc = 0;
    {
        hostapp::MainWindow window(session, settings);
        hostapp::attachMainWindow(dialogs, services, window);
        hostapp::showMainWindow(window, *store);
        rc = QApplication::exec();
        hostapp::rememberMainWindow(window, *store);
        // A normal close has already done this, but the loop can also end through exit() without a
        // close event. A second call finds no modules and returns at once.
        window.shutdownModules();
        // The screen registry is a member of the window, so the pointer is cleared before the
        // window goes.
        services.setScreens(nullptr);
    }
    // db is destroyed before services, having been declared later, so the services must let go of
    // it first.
    services.setDatabase(nullptr);
    try {
        // Comes after the screens are gone, so none of them loses the session while in use. A
        // failed logout leaves the exit code as it is.
        host::logout(session, 3000);
    } catch (const std::exception &) {
        // the server ends the session when it idles out
    }
    return rc;
}
