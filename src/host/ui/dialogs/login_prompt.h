#pragma once
// Asks for the login and password of an operator, for an authorisation. The password is
// never shown and leaves the dialog only through password().

#include <QDialog>

class QLineEdit;

namespace host {

class LoginPrompt : public QDialog {
    Q_OBJECT
public:
    LoginPrompt(const QString &title, const QString &login, QWidget *parent = nullptr);

    QString login() const;
    QString password() const;

    QLineEdit *loginEdit() const { return m_login; }
    QLineEdit *passwordEdit() const { return m_password; }

private:
    QLineEdit *m_login;
    QLineEdit *m_password;
};

} // namespace host
