#pragma once
// The host's login: server address and port, operator and password, then the processing
// branch out of the operator's branches and branch mode. "Conectar" logs in and lists the
// branches, the operator's own last branch proposed; "Entrar" accepts once a branch is chosen.
// Return in the password field does both when that branch goes without saying. Everything but
// the password is kept in the settings.

#include "host_settings.h"

#include "host/context/session.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLineEdit;
class QPushButton;
class QSettings;
class QSpinBox;

namespace hostapp {

struct Branch {
    QString code;
    QString name;
};

// The branches of the session's operator, from the server. Throws host::ServerError.
QList<Branch> operatorBranches(const host::Session &session);

class LoginDialog : public QDialog {
    Q_OBJECT
public:
    LoginDialog(QSettings &settings, const HostSettings &initial, QWidget *parent = nullptr);
    ~LoginDialog() override;

    // The session of an accepted dialog, with every login value filled.
    const host::Session &session() const { return m_session; }
    const HostSettings &hostSettings() const { return m_settings; }

    bool connectToServer(); // what "Conectar" does; false when refused (already shown)

    QLineEdit *hostEdit() const { return m_host; }
    QSpinBox *portEdit() const { return m_port; }
    QLineEdit *operatorEdit() const { return m_operator; }
    QLineEdit *passwordEdit() const { return m_password; }
    QComboBox *branchCombo() const { return m_branch; }
    QCheckBox *branchModeCheck() const { return m_branchMode; }
    QPushButton *connectButton() const { return m_connect; }
    QPushButton *enterButton() const;

    void accept() override;
    void reject() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void dropSession();
    void updateButtons();

    QSettings &m_store;
    HostSettings m_settings;
    host::Session m_session;
    bool m_ownBranchProposed = false; // the branch list shows the operator's own last branch
    QLineEdit *m_host;
    QSpinBox *m_port;
    QLineEdit *m_operator;
    QLineEdit *m_password;
    QComboBox *m_branch;
    QCheckBox *m_branchMode;
    QPushButton *m_connect;
    QDialogButtonBox *m_buttons;
};

} // namespace hostapp
