/*
 * Carries out the separate steps between login and the main window's loop: locale, look-up
 * database, window wiring and window placement. They share no state of their own beyond Qt's
 * application-wide locale and translators and the two store keys that rememberMainWindow writes
 * and showMainWindow reads. The application object must exist before applyLocale, which hangs the
 * translator on it.
 */
#include "host_startup.h"

#include "host_settings.h"
#include "main_window.h"

#include "host/db/dtm_db_geral.h"
#include "host/services/operation.h"
#include "host/context/services.h"
#include "host/ui/dialogs/qt_dialogs.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QScreen>
#include <QSettings>
#include <QTranslator>

namespace hostapp {

QLocale applyLocale(const QString &setting)
{
    const QLocale locale = setting.isEmpty() || setting.compare(QLatin1String("system"), Qt::CaseInsensitive) == 0
        ? QLocale::system()
        : QLocale(setting);
    QLocale::setDefault(locale);
    // installTranslator does not take ownership; the application as parent keeps the translator
    // alive as long as it is in use.
    auto *qt = new QTranslator(QCoreApplication::instance());
    if (qt->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qt);
    else
        delete qt; // English then, as Qt ships it
    return locale;
}

bool openHostDatabase(host::TdtmDBGeral &db, const HostSettings &settings)
{
    if (settings.databaseDriver.isEmpty() || settings.databaseDriver == QLatin1String("server")) {
        db.openThroughServer();
        return true;
    }
    // Every direct driver starts from the sqlite form, which is where databaseName is handed over;
    // the branches below change the kind and, for postgres, add the server's details.
    host::TdtmDBGeral::Config config = host::TdtmDBGeral::Config::sqlite(settings.databaseName);
    const bool known =
        settings.databaseDriver == QLatin1String("sqlite") || settings.databaseDriver == QLatin1String("postgres");
    if (!known)
        config.kind = host::DatabaseKind::Unknown; // open() says there is no driver for it
    if (settings.databaseDriver == QLatin1String("postgres")) {
        config.kind = host::DatabaseKind::PostgreSQL;
        config.host = settings.databaseHost;
        config.port = settings.databasePort;
        config.user = settings.databaseUser;
    }
    // The answer is taken from the module's own state afterwards, so a failed open comes back as
    // false instead of as an exception.
    host::runGuarded([&] { db.open(config); });
    return db.isOpen();
}

void attachMainWindow(host::QtDialogs &dialogs, host::Services &services, MainWindow &window)
{
    dialogs.setMainForm(&window);
    services.setMainForm(&window);
    services.setMdiArea(window.mdiArea());
    services.setScreens(&window.screens());
}

namespace {
// as text in the settings file: ui/mainWindowMaximized=false, ui/mainWindowRect=@Rect(0 0 1000 640)
const QString MaximizedKey = QStringLiteral("ui/mainWindowMaximized");
const QString RectKey = QStringLiteral("ui/mainWindowRect");
} // namespace

void showMainWindow(MainWindow &window, const QSettings &store)
{
    // With no stored rectangle this is a null one, which isValid turns down, and the window keeps
    // its default place.
    const QRect normal = store.value(RectKey).toRect();
    // a place on a screen that is no longer there is forgotten
    if (normal.isValid() && window.screen()->availableVirtualGeometry().intersects(normal))
        window.setGeometry(normal);
    // The geometry has to be set before this, so that leaving the maximised state returns the
    // window to it.
    if (store.value(MaximizedKey, true).toBool())
        window.showMaximized();
    else
        window.show();
}

void rememberMainWindow(const MainWindow &window, QSettings &store)
{
    store.setValue(MaximizedKey, window.isMaximized());
    // normalGeometry is the size outside the maximised state; the plain geometry of a maximised
    // window would store the screen's size as its normal one.
    store.setValue(RectKey, window.normalGeometry());
    store.sync();
}

} // namespace hostapp
