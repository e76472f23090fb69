/*
 * Builds a modal-style form for a login and a password, with OK available only while the login
 * holds something other than blanks. The constructor wires the buttons to accept and reject, and
 * the caller reads both fields through the accessors afterwards. Enter is handled apart, so that
 * it leads from the login to the password before it can confirm.
 */
#include "login_prompt.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace host {

LoginPrompt::LoginPrompt(const QString &title, const QString &text, const QString &login, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("loginPrompt"));
    setWindowTitle(title);
    m_login = new QLineEdit(login, this);
    m_login->setObjectName(QStringLiteral("login"));
    m_login->setMaxLength(12);
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("password"));
    m_password->setEchoMode(QLineEdit::Password);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancelar"));
    QPushButton *ok = buttons->button(QDialogButtonBox::Ok);
    // Set by hand for the first time, because the login given to the constructor was in place
    // before textChanged was connected.
    ok->setEnabled(!login.trimmed().isEmpty());
    // Passing ok as the context ends the connection with the button, so the lambda never uses a
    // dangling pointer.
    connect(m_login, &QLineEdit::textChanged, ok, [ok](const QString &t) { ok->setEnabled(!t.trimmed().isEmpty()); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *form = new QFormLayout(this);
    // Without a text no row is added, so the form starts directly with the login.
    if (!text.isEmpty()) {
        auto *what = new QLabel(text, this);
        what->setObjectName(QStringLiteral("text"));
        what->setWordWrap(true);
        form->addRow(what);
    }
    auto *loginCaption = new QLabel(QStringLiteral("&Operador:"), this);
    // The buddy makes the "&" shortcut of the caption move the focus to the field.
    loginCaption->setBuddy(m_login);
    auto *passwordCaption = new QLabel(QStringLiteral("&Senha:"), this);
    passwordCaption->setBuddy(m_password);
    m_login->setAccessibleName(QStringLiteral("Operador"));
    m_password->setAccessibleName(QStringLiteral("Senha"));
    form->addRow(loginCaption, m_login);
    form->addRow(passwordCaption, m_password);
    form->addRow(buttons);
    (login.isEmpty() ? m_login : m_password)->setFocus();
}

// Blanks around a login are dropped, but the password below is returned exactly as typed, since
// blanks may be part of it.
QString LoginPrompt::login() const { return m_login->text().trimmed(); }
QString LoginPrompt::password() const { return m_password->text(); }

void LoginPrompt::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // A line edit passes Enter on to its dialog, where QDialog would press the default button.
    // Returning here without calling the base class keeps the prompt open; Enter with the focus
    // elsewhere takes the usual way.
    if (enter && m_login->hasFocus()) {
        m_password->setFocus(Qt::TabFocusReason);
        // With the old text selected, typing replaces it.
        m_password->selectAll();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace host
