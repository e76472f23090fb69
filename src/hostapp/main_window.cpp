/*
 * Builds the main window and drives the loadable modules from it. Each catalogue row becomes
 * either a menu entry, which runs the module's IniProc through openModule, or a handler in the
 * screen registry, which reaches the module's LoadScreen through openScreenOf. Both paths share
 * one map of libraries, filled and loaded on first use. shutdownModules empties that map in a
 * fixed order, screens before code, and is reached from closeEvent as well as from the destructor.
 */
#include "main_window.h"

#include "module_catalogue.h"

#include "host/services/messages.h"
#include "host/services/operation.h"
#include "host/context/services.h"
#include "host/context/dialogs.h"
#include "host/ui/screens/delegation_screen.h"
#include "host/ui/screens/frm_roti_geral.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QStatusBar>

namespace hostapp {

MainWindow::MainWindow(const host::Session &session, const HostSettings &settings, QWidget *parent)
    : QMainWindow(parent),
      m_session(session),
      m_settings(settings)
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Planejamento"));
    m_mdi = new QMdiArea(this);
    m_mdi->setObjectName(QStringLiteral("mdiArea"));
    setCentralWidget(m_mdi);
    buildMenus();

    auto *op = new QLabel(QStringLiteral("Operador: %1 - %2").arg(session.operador, session.nomeOperador), this);
    op->setObjectName(QStringLiteral("statusOperator"));
    auto *branch = new QLabel(QStringLiteral("Filial: %1 - %2%3")
                                  .arg(session.filiProc, session.nomeFiliProc,
                                       session.moduFili ? QStringLiteral(" (modo filial)") : QString()),
                              this);
    branch->setObjectName(QStringLiteral("statusBranch"));
    auto *server = new QLabel(QStringLiteral("Servidor: %1:%2%3")
                                  .arg(session.webUrl)
                                  .arg(session.webPort)
                                  .arg(session.webTls ? QStringLiteral(" (TLS)") : QString()),
                              this);
    server->setObjectName(QStringLiteral("statusServer"));
    statusBar()->addWidget(op);
    statusBar()->addWidget(branch);
    statusBar()->addPermanentWidget(server);

    // Registering a code loads nothing: the handler only remembers which library to open, and the
    // load happens when the code is first asked for.
    for (const ScreenModule &screen : moduleCatalogue()) {
        if (screen.openedBy != OpenedBy::Code)
            continue;
        const QString library = screen.library;
        m_screens.add(screen.code, [this, library](const QString &code, const QVariantList &values) {
            openScreenOf(library, code, values);
        });
    }
    resize(1000, 640);
}

// Covers a window destroyed without having been closed. It runs in the destructor's body because
// the document area and the map of modules must still exist.
MainWindow::~MainWindow() { shutdownModules(); }

void MainWindow::buildMenus()
{
    QMenu *file = menuBar()->addMenu(QStringLiteral("&Arquivo"));
    QAction *quit = file->addAction(QStringLiteral("Sai&r"), this, &QWidget::close);
    quit->setObjectName(QStringLiteral("actQuit"));

    QHash<QString, QMenu *> menus;
    for (const ScreenModule &e : moduleCatalogue()) {
        if (e.openedBy != OpenedBy::Menu)
            continue;
        // A reference to the pointer inside the hash: a title met for the first time yields null,
        // and the assignment below stores the new menu in place. Two rows with the same title
        // therefore share one top-level menu.
        QMenu *&menu = menus[e.menu];
        if (!menu)
            menu = menuBar()->addMenu(e.menu);
        QAction *a = menu->addAction(e.caption);
        a->setObjectName(QStringLiteral("act") + e.library);
        const QString library = e.library;
        connect(a, &QAction::triggered, this, [this, library] { openModule(library); });
    }

    // beside the approval screen, the delegations of its approvals: a screen of the host itself
    if (QMenu *planning = menus.value(QStringLiteral("&Planejamento"))) {
        QAction *a = planning->addAction(QStringLiteral("&Delegações de aprovação..."));
        a->setObjectName(QStringLiteral("actDelegacoes"));
        connect(a, &QAction::triggered, this, host::guarded([this] {
                    host::DelegationScreen screen(this);
                    screen.reload();
                    screen.exec();
                }));
    }

    QMenu *window = menuBar()->addMenu(QStringLiteral("&Janela"));
    window->addAction(QStringLiteral("&Cascata"), m_mdi, &QMdiArea::cascadeSubWindows);
    window->addAction(QStringLiteral("&Lado a lado"), m_mdi, &QMdiArea::tileSubWindows);
    window->addAction(QStringLiteral("&Fechar todas"), m_mdi, &QMdiArea::closeAllSubWindows);
}

QStringList MainWindow::moduleDirs() const { return m_settings.moduleDirs(QApplication::applicationDirPath()); }

// Unlike libraryFor, this never adds an entry. Null means the library was not asked for since the
// last shutdown; a non-null result can still be unloaded, after a load that failed.
ModuleLibrary *MainWindow::module(const QString &library) const
{
    const auto it = m_modules.find(library);
    return it == m_modules.end() ? nullptr : it->second.get();
}

// The map creates a null pointer for a new name, which is filled at once, so the map holds no null
// entries for shutdownModules to trip over. The reference stays valid until that method clears the
// map.
ModuleLibrary &MainWindow::libraryFor(const QString &library)
{
    std::unique_ptr<ModuleLibrary> &m = m_modules[library];
    if (!m)
        m = std::make_unique<ModuleLibrary>(library);
    return *m;
}

// IniProc runs on every choice, the load only while the module is not loaded. After a failed load
// the entry stays in the map unloaded, so choosing the menu again makes a new attempt.
bool MainWindow::openModule(const QString &library)
{
    ModuleLibrary &m = libraryFor(library);
    if (!m.loaded() && !m.load(moduleDirs())) {
        host::dialogsService().message(host::MsgType::Error, host::dialogTitle(host::MsgType::Error), m.error(),
                                       host::mbOK);
        return false;
    }
    return m.run(host::kIniProc);
}

// Has no result to return, so failures are raised through MensErro. The steps below count on that
// call leaving the method, since fn is called without a further check.
void MainWindow::openScreenOf(const QString &library, const QString &code, const QVariantList &values)
{
    ModuleLibrary &m = libraryFor(library);
    // Asks for LoadScreen in place of the default IniProc. A module that is already loaded skips
    // this check, as when the menu loaded it, which is why the resolved entry is tested again
    // below.
    if (!m.loaded() && !m.load(moduleDirs(), {QString::fromLatin1(host::kLoadScreen.name)}))
        host::MensErro(m.error(), true);
    const LoadScreenFn fn = m.resolve(host::kLoadScreen);
    if (!fn)
        host::MensErro(QStringLiteral("O módulo %1 não exporta LoadScreen.").arg(m.fileName()), true);
    // The entry receives a bare pointer into this array, so the array needs a name to live through
    // the call; the pointer is invalid once this method returns.
    const QByteArray c = code.toLatin1();
    fn(c.constData(), &values);
}

void MainWindow::shutdownModules()
{
    if (m_modules.empty())
        return;
    // Screens are objects of the modules: they go before the code that implements them.
    const QList<QMdiSubWindow *> windows = m_mdi->subWindowList();
    // Walks a copy of the list, because deleting a subwindow removes it from the document area.
    for (QMdiSubWindow *w : windows)
        delete w;
    // Objects queued with deleteLater would otherwise be destroyed by a later event loop pass,
    // when the code of their destructors is already unloaded.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (auto &[name, m] : m_modules)
        m->unload();
    m_modules.clear();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // each screen with unsent work asks before it closes
    m_mdi->closeAllSubWindows();
    // Closed subwindows may still be listed while they wait for deletion, so visibility tells a
    // refusal from a finished close.
    for (const QMdiSubWindow *w : m_mdi->subWindowList()) {
        if (w->isVisible()) {
            // a screen refused to close (for instance unsent changes the operator kept)
            event->ignore();
            return;
        }
    }
    // Reached only when no screen refused. After an ignored close the modules stay loaded for the
    // screens that remain, though screens that did close are not reopened.
    shutdownModules();
    event->accept();
}

} // namespace hostapp
