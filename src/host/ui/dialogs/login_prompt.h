#pragma once
// Asks for the login and password of an operator, for an authorisation. The password is
// never shown and leaves the dialog only through password(). Return moves from the operator
// to the password, and in the password confirms.

#include <QDialog>

class QLabel;
class QLineEdit;

namespace host {

class LoginPrompt : public QDialog {
    Q_OBJECT
public:
    // text says what is being authorised; login is the operator proposed (the password then
    // takes the focus).
    LoginPrompt(const QString &title, const QString &text, const QString &login, QWidget *parent = nullptr);

    QString login() const;
    QString password() const;

    QLineEdit *loginEdit() const { return m_login; }
    QLineEdit *passwordEdit() const { return m_password; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QLineEdit *m_login;
    QLineEdit *m_password;
};

} // namespace host
