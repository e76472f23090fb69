#pragma once
// The dialogs service of the desktop host: real message boxes, alerts, pick lists, the login
// prompt and the wait indicator. Boxes open over the active window, else over the main form.

#include "host/context/dialogs.h"
#include "wait_window.h"

#include <QPointer>
#include <QWidget>

namespace host {

class QtDialogs : public Dialogs {
public:
    explicit QtDialogs(QWidget *mainForm = nullptr);
    ~QtDialogs() override;

    void setMainForm(QWidget *w) { m_mainForm = w; }

    MsgButton message(MsgType type, const QString &title, const QString &text, MsgButtons buttons) override;
    int alert(const QString &text, MsgType type, const QStringList &captions) override;
    void showWait(int kind, const QString &text) override;
    void hideWait() override;
    bool waitShown() const override;
    bool pick(DataSource *source, const QString &title, const QString &emptyText) override;
    bool pickList(DataSource *source, const QString &keyField, const QString &title, QString &list) override;
    bool askLogin(const QString &title, const QString &text, QString &login, QString &password) override;

    WaitWindow *waitWindow() const { return m_wait.data(); }

    // The text shown for a pick list without rows when the caller gave none.
    static QString noRowsText();

private:
    QWidget *dialogParent() const;

    QPointer<QWidget> m_mainForm;
    QPointer<WaitWindow> m_wait;
    bool m_waitActive = false;
};

} // namespace host
