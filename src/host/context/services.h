#pragma once
// The one context through which module code reaches the host: the login session and the
// dialogs service. The host (or a test) owns a Services object and installs it; the free
// functions below read the installed one.

#include "session.h"

#include <QPointer>

class QMdiArea;
class QSettings;
class QWidget;

namespace host {

class Dialogs;
class MailSender;
class ScreenRegistry;
class TdtmDBGeral;

class Services {
public:
    Services() = default;
    ~Services(); // uninstalls itself when still installed
    Services(const Services &) = delete;
    Services &operator=(const Services &) = delete;

    // The installed context, or nullptr. install(nullptr) clears it.
    static Services *current();
    static void install(Services *services);

    Session &session() { return m_session; }
    const Session &session() const { return m_session; }
    void setSession(const Session &s) { m_session = s; }

    // Not owned: the host keeps the Qt dialogs, a test its scripted ones.
    Dialogs *dialogs() const { return m_dialogs; }
    void setDialogs(Dialogs *d) { m_dialogs = d; }

    // The host's main window and its document area, where modules show their screens;
    // null when the host has none (tests of a single screen). Not owned. They need the widget
    // classes, so they are defined in the widget library (ui/services_widgets.cpp); the core
    // only keeps the two objects.
    QWidget *mainForm() const;
    void setMainForm(QWidget *w);
    QMdiArea *mdiArea() const;
    void setMdiArea(QMdiArea *area);

    // Not owned: the screens LoadBPL opens, and the read-only database module.
    ScreenRegistry *screens() const { return m_screens; }
    void setScreens(ScreenRegistry *r) { m_screens = r; }
    TdtmDBGeral *database() const { return m_database; }
    void setDatabase(TdtmDBGeral *db) { m_database = db; }

    // Not owned: where the host keeps what an operator leaves behind (a screen's size); null
    // keeps nothing.
    QSettings *settings() const { return m_settings; }
    void setSettings(QSettings *s) { m_settings = s; }

    // Not owned: the local mail hand-off of SendMail; null runs the mail command (mail.h).
    MailSender *mailSender() const { return m_mailSender; }
    void setMailSender(MailSender *m) { m_mailSender = m; }

private:
    Session m_session;
    Dialogs *m_dialogs = nullptr;
    QPointer<QObject> m_mainForm;
    QPointer<QObject> m_mdiArea;
    ScreenRegistry *m_screens = nullptr;
    TdtmDBGeral *m_database = nullptr;
    MailSender *m_mailSender = nullptr;
    QSettings *m_settings = nullptr;
};

// Installs a context for the lifetime of the guard and puts the previous one back.
class ScopedServices {
public:
    explicit ScopedServices(Services &s) : m_previous(Services::current()) { Services::install(&s); }
    ~ScopedServices() { Services::install(m_previous); }
    ScopedServices(const ScopedServices &) = delete;
    ScopedServices &operator=(const ScopedServices &) = delete;

private:
    Services *m_previous;
};

// The current session, or an empty one when no context is installed.
const Session &currentSession();
// The installed dialogs service, or nullptr.
Dialogs *currentDialogs();
// The installed dialogs service; throws std::logic_error when none is installed.
Dialogs &dialogsService();

// Login values of the current session.
QString Operador();
QString NomeOperador();
QString FiliProc();
QString NomeFiliProc();
bool ModuFili();
QString RetornaIdioma();
QString WebURL();
int WebPort();

} // namespace host
