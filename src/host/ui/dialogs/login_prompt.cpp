#include "login_prompt.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

namespace host {

LoginPrompt::LoginPrompt(const QString &title, const QString &login, QWidget *parent) : QDialog(parent)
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
    ok->setEnabled(!login.trimmed().isEmpty());
    connect(m_login, &QLineEdit::textChanged, ok, [ok](const QString &t) { ok->setEnabled(!t.trimmed().isEmpty()); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *form = new QFormLayout(this);
    form->addRow(QStringLiteral("Operador:"), m_login);
    form->addRow(QStringLiteral("Senha:"), m_password);
    form->addRow(buttons);
    (login.isEmpty() ? m_login : m_password)->setFocus();
}

QString LoginPrompt::login() const { return m_login->text().trimmed(); }
QString LoginPrompt::password() const { return m_password->text(); }

} // namespace host
