// The steps the host and the tools built on it take between login and the main window's loop.
#pragma once

#include <QLocale>
#include <QString>

class QSettings;

namespace host {
class QtDialogs;
class Services;
class TdtmDBGeral;
} // namespace host

namespace hostapp {

class MainWindow;
struct HostSettings;

// Opens the look-up database the settings name, or the way through the application server
// when they name none. A failure has been shown to the operator already; the answer says
// whether the database module is open.
bool openHostDatabase(host::TdtmDBGeral &db, const HostSettings &settings);

// Makes the locale of the setting ("system": the machine's) the application's default and
// installs Qt's own translations for it when the machine has them. Runs before any screen
// opens; the answer is the locale applied.
QLocale applyLocale(const QString &setting);

// Points the dialogs and services at the window, so the modules' screens open in it.
void attachMainWindow(host::QtDialogs &dialogs, host::Services &services, MainWindow &window);

// Shows the main window where and as large as the operator left it on this workstation, or
// maximised the first time: the screens open inside it at their own sizes.
void showMainWindow(MainWindow &window, const QSettings &store);
// Keeps the window's place, size and maximised state for the next showMainWindow.
void rememberMainWindow(const MainWindow &window, QSettings &store);

} // namespace hostapp
