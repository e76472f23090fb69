#pragma once
// The host's main window: the document area where module screens open, the menu that loads
// modules on demand (both it and the screens other modules open by code come from the module
// catalogue), and a status bar with the operator, the branch and the server.
//
// A module is loaded and initialised the first time one of its entries is chosen and stays
// loaded; closing the window closes and destroys every screen first, then finalises and
// unloads the modules, so no object of a module outlives its code.

#include "host_settings.h"
#include "module_library.h"

#include "host/services/screen_registry.h"
#include "host/context/session.h"

#include <QMainWindow>

#include <map>
#include <memory>

class QLabel;
class QMdiArea;

namespace hostapp {

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(const host::Session &session, const HostSettings &settings, QWidget *parent = nullptr);
    ~MainWindow() override;

    QMdiArea *mdiArea() const { return m_mdi; }
    // The screens other modules open by code.
    host::ScreenRegistry &screens() { return m_screens; }

    // Loads the module when needed and runs its IniProc; false when anything failed (shown).
    bool openModule(const QString &library);
    // Loads a module for a LoadBPL screen and hands it the values through its LoadScreen entry.
    void openScreenOf(const QString &library, const QString &code, const QVariantList &values);
    ModuleLibrary *module(const QString &library) const;
    QStringList moduleDirs() const;

    // Destroys every screen, then finalises and unloads every module.
    void shutdownModules();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    ModuleLibrary &libraryFor(const QString &library);
    void buildMenus();

    host::Session m_session;
    HostSettings m_settings;
    QMdiArea *m_mdi;
    host::ScreenRegistry m_screens;
    std::map<QString, std::unique_ptr<ModuleLibrary>> m_modules;
};

} // namespace hostapp
