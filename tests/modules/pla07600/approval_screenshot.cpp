// approval-screenshot: the host with the approval screen open, as a picture for the docs.
// Logs in through the host's real login dialog (operator, password and branch from the
// environment: PLANNING_SHOT_OPERATOR, PLANNING_SHOT_PASSWORD, PLANNING_SHOT_BRANCH), opens
// the screen from the menu and saves the whole screen as a PNG. With a second file it then
// loads next month's menus of every branch, marks them with a click on the mark column's
// title and saves the screen with the grid; with a third, it confirms them (answering every
// question Sim, releasing the menus outside the target with its own password) and saves the
// reloaded grid. With --email it saves the e-mail screen instead. Run it under Xvfb:
//   approval-screenshot --server 127.0.0.1:PORT --database demo.sqlite --modules DIR out.png [grid.png [confirmed.png]]
//   approval-screenshot --server 127.0.0.1:PORT --database demo.sqlite --modules DIR --email email.png

#include "host_startup.h"
#include "login_dialog.h"
#include "main_window.h"

#include "host/db/dtm_db_geral.h"
#include "host/services/screen_registry.h"
#include "host/context/services.h"
#include "host/ui/dialogs/qt_dialogs.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLibrary>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSettings>
#include <QSpinBox>
#include <QSplitter>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

int fail(const QString &why)
{
    std::fprintf(stderr, "approval-screenshot: %s\n", qPrintable(why));
    return 1;
}

bool saveScreen(const QString &out) { return QGuiApplication::primaryScreen()->grabWindow(0).save(out, "PNG"); }

// The criteria filled in as an operator would, the focus moved to the grid (which loads it), and
// every row marked. A box that comes up instead (a refusal, an error) is closed and fails the shot.
int shootGrid(QWidget *window, const QString &out)
{
    auto *screen = window->findChild<QWidget *>(QStringLiteral("frmAprovCardFil"));
    auto *all = screen ? screen->findChild<QRadioButton *>(QStringLiteral("rbtTodaFili")) : nullptr;
    auto *month = screen ? screen->findChild<QLineEdit *>(QStringLiteral("depMesCard")) : nullptr;
    auto *costType = screen ? screen->findChild<QComboBox *>(QStringLiteral("cbbTipoCust")) : nullptr;
    auto *grid = screen ? screen->findChild<QTableView *>(QStringLiteral("dbgDados")) : nullptr;
    auto *splitter = screen ? screen->findChild<QSplitter *>(QStringLiteral("splAjuste")) : nullptr;
    if (!all || !month || !costType || !grid || !splitter)
        return fail(QStringLiteral("the approval screen lacks its criteria or grid"));
    QString box;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            if (auto *m = qobject_cast<QMessageBox *>(modal))
                box = m->text();
            modal->close();
        }
    });
    closer.start(200);
    // focus moves count only in the active window
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window))
        return fail(QStringLiteral("the main window did not become active"));
    if (auto *sub = qobject_cast<QMdiSubWindow *>(screen->parentWidget()))
        sub->mdiArea()->setActiveSubWindow(sub);
    const QDate today = QDate::currentDate();
    all->click();
    month->setText(QDate(today.year(), today.month(), 1).addMonths(1).toString(QStringLiteral("MM/yyyy")));
    if (costType->currentIndex() < 0)
        costType->setCurrentIndex(0);
    costType->setFocus(Qt::TabFocusReason);
    QTest::qWait(100);
    grid->setFocus(Qt::TabFocusReason);
    QTest::qWait(500);
    QHeaderView *header = grid->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(0) + header->sectionSize(0) / 2, header->height() / 2));
    splitter->setSizes({40, 400});
    grid->setCurrentIndex(grid->model()->index(0, 1));
    QTest::qWait(500);
    if (!box.isEmpty())
        return fail(QStringLiteral("the screen said: %1").arg(box));
    if (grid->model()->rowCount() == 0)
        return fail(QStringLiteral("no rows were loaded"));
    if (!saveScreen(out))
        return fail(QStringLiteral("cannot write %1").arg(out));
    return 0;
}

// Saves the screen while the modal screen that start() opens is up (its object name is
// modalName), then closes it. Another box instead fails the shot.
int shootModal(const QString &modalName, const std::function<void()> &start, const QString &out)
{
    int rc = -1;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        watcher.stop();
        if (modal->objectName() == modalName) {
            QTest::qWait(300);
            rc = saveScreen(out) ? 0 : fail(QStringLiteral("cannot write %1").arg(out));
        } else if (auto *m = qobject_cast<QMessageBox *>(modal)) {
            rc = fail(QStringLiteral("the screen said: %1").arg(m->text()));
        }
        modal->close();
    });
    watcher.start(200);
    start();
    return rc == -1 ? fail(QStringLiteral("%1 did not open").arg(modalName)) : rc;
}

// "Por que fora da meta?" by Ctrl+M on the first loaded row that lies outside its target, one
// that costs more than the standard if there is one (the dialog of each row before it is
// opened and closed again).
int shootWhy(QWidget *window, const QString &out)
{
    auto *screen = window->findChild<QWidget *>(QStringLiteral("frmAprovCardFil"));
    auto *grid = screen ? screen->findChild<QTableView *>(QStringLiteral("dbgDados")) : nullptr;
    if (!grid)
        return fail(QStringLiteral("the approval screen lacks its grid"));
    const int rows = std::min(grid->model()->rowCount(), 40);
    for (const bool dearer : {true, false}) {
        for (int row = 0; row < rows; ++row) {
            // without a window manager the closed dialog leaves no window active, and the
            // shortcut works only in the active one
            window->activateWindow();
            if (!QTest::qWaitForWindowActive(window))
                return fail(QStringLiteral("the main window did not become active"));
            grid->setCurrentIndex(grid->model()->index(row, 1));
            grid->setFocus(Qt::OtherFocusReason);
            int rc = -1;
            QString said;
            QTimer watcher;
            QObject::connect(&watcher, &QTimer::timeout, [&] {
                QWidget *modal = QApplication::activeModalWidget();
                if (!modal)
                    return;
                watcher.stop();
                const auto *verdict = modal->findChild<QLabel *>(QStringLiteral("lblVeredito"));
                const auto *difference = modal->findChild<QLabel *>(QStringLiteral("lblDiferenca"));
                if (verdict && verdict->text() == QLatin1String("Fora da meta.")
                    && (!dearer || difference->text().startsWith(QLatin1Char('+')))) {
                    QTest::qWait(300);
                    rc = saveScreen(out) ? 0 : fail(QStringLiteral("cannot write %1").arg(out));
                } else if (auto *m = qobject_cast<QMessageBox *>(modal)) {
                    said = m->text();
                }
                modal->close();
            });
            watcher.start(100);
            QTest::keyClick(grid, Qt::Key_M, Qt::ControlModifier);
            QTest::qWait(50);
            if (!said.isEmpty())
                return fail(QStringLiteral("the screen said: %1").arg(said));
            if (rc >= 0)
                return rc;
        }
    }
    return fail(QStringLiteral("no loaded row lies outside its target"));
}

// The service picker over every branch of the operator.
int shootServicePicker(QWidget *window, const QString &out)
{
    auto *screen = window->findChild<QWidget *>(QStringLiteral("frmAprovCardFil"));
    auto *allBranches = screen ? screen->findChild<QRadioButton *>(QStringLiteral("rbtTodaFili")) : nullptr;
    auto *list = screen ? screen->findChild<QRadioButton *>(QStringLiteral("rbtListaServ")) : nullptr;
    auto *search = screen ? screen->findChild<QAbstractButton *>(QStringLiteral("btnServico")) : nullptr;
    if (!allBranches || !list || !search)
        return fail(QStringLiteral("the approval screen lacks its service search"));
    allBranches->click();
    list->click();
    const int rc = shootModal(
        QStringLiteral("pickMany"), [search] { search->click(); }, out);
    // every service again, as the grid's shot expects
    if (auto *every = screen->findChild<QRadioButton *>(QStringLiteral("rbtTodosServ")))
        every->click();
    return rc;
}

// The restrictions screen of a branch whose lunch has contract restrictions, next month.
int shootRestrictions(const QString &out)
{
    const QDate today = QDate::currentDate();
    bool calcula = true;
    const QVariantList values{QStringLiteral("CALCULA"), QStringLiteral("0004"), QStringLiteral("ALMOC"),
                              QDate(today.year(), today.month(), 1).addMonths(1),
                              qlonglong(reinterpret_cast<quintptr>(&calcula))};
    return shootModal(
        QStringLiteral("frmRestrCardapio"), [&] { host::LoadBPL(QStringLiteral("PLA00113"), values); }, out);
}

// The e-mail screen as the approval screen opens it after a confirmation, its proposal loaded.
// Only a send closes it, so it is taken down once the shot is made from inside its modal run.
int shootEmail(const QString &modulesDir, const QString &out)
{
    // pla07600::CriaEnvioEmail of the module the window loaded (the same copy, loaded once)
    QLibrary module(QDir(modulesDir).filePath(QStringLiteral("libPKG_PLA07600")));
    const auto open = reinterpret_cast<int (*)()>(module.resolve("_ZN8pla0760014CriaEnvioEmailEv"));
    if (!open)
        return fail(QStringLiteral("the module has no CriaEnvioEmail: %1").arg(module.errorString()));
    int rc = -1;
    QTimer shot;
    QObject::connect(&shot, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        shot.stop();
        if (modal->objectName() != QLatin1String("frmEnviarEmailMatriz")) {
            const auto *box = qobject_cast<QMessageBox *>(modal);
            rc = fail(QStringLiteral("the screen said: %1").arg(box ? box->text() : modal->windowTitle()));
            modal->close();
            return;
        }
        QTest::qWait(300);
        rc = modal->grab().save(out, "PNG") ? 0 : fail(QStringLiteral("cannot write %1").arg(out));
        modal->deleteLater();
    });
    shot.start(200);
    open();
    return rc < 0 ? fail(QStringLiteral("the e-mail screen did not open")) : rc;
}

// Confirmar on the marked rows, every question answered as the operator who releases menus
// outside the target would (the first button: Sim or OK; the authorisation prompt filled with
// the operator's own login), then the reloaded grid saved.
int shootConfirmed(QWidget *window, const QString &out, const QString &operador, const QString &password)
{
    auto *screen = window->findChild<QWidget *>(QStringLiteral("frmAprovCardFil"));
    auto *confirm = screen ? screen->findChild<QAbstractButton *>(QStringLiteral("sbtConfirma")) : nullptr;
    auto *grid = screen ? screen->findChild<QTableView *>(QStringLiteral("dbgDados")) : nullptr;
    if (!confirm || !grid)
        return fail(QStringLiteral("the approval screen lacks its confirm button or grid"));
    int answered = 0;
    QString unexpected;
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        if (++answered > 10) {
            unexpected = QStringLiteral("too many questions");
            modal->close();
        } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            std::fprintf(stderr, "approval-screenshot: %s\n", qPrintable(box->text()));
            QAbstractButton *first = box->buttons().value(0);
            for (QAbstractButton *b : box->buttons())
                if (b->text() == QLatin1String("Sim") || b->text() == QLatin1String("OK"))
                    first = b;
            first->click();
        } else if (modal->objectName() == QLatin1String("loginPrompt")) {
            modal->findChild<QLineEdit *>(QStringLiteral("login"))->setText(operador);
            modal->findChild<QLineEdit *>(QStringLiteral("password"))->setText(password);
            qobject_cast<QDialog *>(modal)->accept();
        } else {
            unexpected = QString::fromLatin1(modal->metaObject()->className());
            modal->close();
        }
    });
    answerer.start(300);
    confirm->click();
    QTest::qWait(800);
    if (!unexpected.isEmpty())
        return fail(QStringLiteral("the confirmation showed %1").arg(unexpected));
    if (grid->model()->rowCount() == 0)
        return fail(QStringLiteral("no rows after the confirmation"));
    if (!saveScreen(out))
        return fail(QStringLiteral("cannot write %1").arg(out));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCommandLineParser cli;
    const QCommandLineOption server(QStringLiteral("server"), QStringLiteral("host:port"), QStringLiteral("address"));
    const QCommandLineOption database(QStringLiteral("database"), QStringLiteral("SQLite file"),
                                      QStringLiteral("file"));
    const QCommandLineOption modules(QStringLiteral("modules"), QStringLiteral("module folder"), QStringLiteral("dir"));
    const QCommandLineOption servicesShot(QStringLiteral("services"), QStringLiteral("PNG of the service picker"),
                                          QStringLiteral("file"));
    const QCommandLineOption restrictionsShot(QStringLiteral("restrictions"),
                                              QStringLiteral("PNG of the restrictions screen"), QStringLiteral("file"));
    const QCommandLineOption email(QStringLiteral("email"), QStringLiteral("the e-mail screen instead, to this PNG"),
                                   QStringLiteral("file"));
    const QCommandLineOption whyShot(QStringLiteral("why"),
                                     QStringLiteral("PNG of \"Por que fora da meta?\" after the grid's"),
                                     QStringLiteral("file"));
    cli.addOptions({server, database, modules, servicesShot, restrictionsShot, email, whyShot});
    cli.addPositionalArgument(QStringLiteral("out"), QStringLiteral("PNG file to write"));
    cli.process(app);
    const QStringList outputs = cli.positionalArguments();
    if ((outputs.isEmpty() && !cli.isSet(email)) || outputs.size() > 3 || !cli.isSet(server))
        return fail(
            QStringLiteral("usage: approval-screenshot --server HOST:PORT [--database FILE] [--modules DIR] OUT.png"
                           " [GRID.png [CONFIRMED.png]] | --email EMAIL.png"));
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
    hostapp::applyLocale(settings.locale);
    QTemporaryDir dir;
    QSettings store(dir.filePath(QStringLiteral("host.ini")), QSettings::IniFormat);

    host::Session session;
    {
        hostapp::LoginDialog login(store, settings);
        login.show();
        QTest::qWait(100);
        login.operatorEdit()->setText(qEnvironmentVariable("PLANNING_SHOT_OPERATOR", QStringLiteral("MATRIZ")));
        login.passwordEdit()->setText(password);
        login.connectButton()->click();
        const int branch = login.branchCombo()->findText(
            qEnvironmentVariable("PLANNING_SHOT_BRANCH", QStringLiteral("0001")), Qt::MatchStartsWith);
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
        settings.databaseDriver = QStringLiteral("sqlite");
        settings.databaseName = cli.value(database);
        if (!hostapp::openHostDatabase(db, settings))
            return fail(QStringLiteral("the database could not be opened"));
        services.setDatabase(&db);
    }

    int rc = 0;
    {
        hostapp::MainWindow window(session, settings);
        hostapp::attachMainWindow(dialogs, services, window);
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        window.setGeometry(screen);
        window.show();
        QTest::qWait(200);
        if (!window.openModule(QStringLiteral("PKG_PLA07600")))
            rc = fail(QStringLiteral("the approval module did not open"));
        QTest::qWait(500);
        if (rc == 0 && cli.isSet(email))
            rc = shootEmail(settings.modulesDir, cli.value(email));
        const QString out = outputs.value(0);
        if (rc == 0 && !out.isEmpty() && !saveScreen(out))
            rc = fail(QStringLiteral("cannot write %1").arg(out));
        if (rc == 0 && cli.isSet(servicesShot))
            rc = shootServicePicker(&window, cli.value(servicesShot));
        if (rc == 0 && cli.isSet(restrictionsShot))
            rc = shootRestrictions(cli.value(restrictionsShot));
        if (rc == 0 && outputs.size() >= 2)
            rc = shootGrid(&window, outputs.at(1));
        if (rc == 0 && outputs.size() >= 2 && cli.isSet(whyShot))
            rc = shootWhy(&window, cli.value(whyShot));
        if (rc == 0 && outputs.size() == 3)
            rc = shootConfirmed(&window, outputs.at(2), session.operador, password);
        window.shutdownModules();
        services.setScreens(nullptr);
    }
    services.setDatabase(nullptr);
    return rc;
}
