/*
 * Logs an operator in and has a branch chosen before the host opens. connectToServer logs in, asks
 * operatorBranches for the branches and fills the combo box; accept then completes the session
 * with the choice and saves the settings. m_session is what the steps share: the branch and the
 * "Entrar" button are enabled only while it is logged in. Editing the connection fields,
 * connecting again or cancelling ends it through dropSession.
 */
#include "login_dialog.h"

#include "host/net/device_token_file.h"
#include "host/net/login.h"
#include "host/net/net_connection.h"
#include "host/net/connection_caller.h"
#include "protocol/session_client.h"
#include "host/services/messages.h"
#include "host/services/operation.h"
#include "host/context/services.h"
#include "host/context/dialogs.h"
#include "host/ui/widgets/accessible_names.h"

#include "rules/operator_code.h"
#include "version/build_version.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>

namespace hostapp {

// Asks the server for the operator's branches over a connection of its own, set up from the
// session's address and token. An answer without the expected columns is thrown as a ServerError,
// which connectToServer catches with runGuarded.
QList<Branch> operatorBranches(const host::Session &session)
{
    host::TNetConnection conn;
    conn.setServerName(QString::fromLatin1(protocol::session::Module));
    conn.setHost(session.webUrl);
    conn.setPort(session.webPort);
    conn.setUseTls(session.webTls);
    conn.setCaFile(session.webCaFile);
    conn.setSessionToken(session.token);
    conn.setThrowException(true);
    const protocol::PacketResult answer = host::ClientOf<protocol::session::SessionClient>(conn)->branches();
    const wire::DataPacket &packet = answer;
    conn.close();
    // Columns are found by name, so their order in the answer does not matter. The check must come
    // before the loop, where a negative index cast to size_t would become a huge one.
    const int code = packet.fieldIndex(QStringLiteral("CDFILIAL"));
    const int name = packet.fieldIndex(QStringLiteral("NMFILIAL"));
    if (code < 0 || name < 0)
        throw host::ServerError(host::ErrProtocol, QStringLiteral("O servidor não informou as filiais do operador."));
    QList<Branch> branches;
    for (const wire::Row &r : packet.rows)
        branches.append({r[std::size_t(code)].toText().trimmed(), r[std::size_t(name)].toText()});
    return branches;
}

// QSettings cannot be copied, so m_store refers to the caller's object, which has to outlive the
// dialog.
LoginDialog::LoginDialog(QSettings &settings, const HostSettings &initial, QWidget *parent)
    : QDialog(parent),
      m_store(settings),
      m_settings(initial)
{
    setObjectName(QStringLiteral("loginDialog"));
    setWindowTitle(QStringLiteral("Entrar no sistema"));

    m_host = new QLineEdit(initial.serverHost, this);
    m_host->setObjectName(QStringLiteral("host"));
    m_port = new QSpinBox(this);
    m_port->setObjectName(QStringLiteral("port"));
    m_port->setRange(1, 65535);
    // A stored port outside the range is pulled to its edge: 0 becomes 1, 70000 becomes 65535.
    m_port->setValue(qBound(1, initial.serverPort, 65535));
    m_operator = new QLineEdit(initial.operador, this);
    m_operator->setObjectName(QStringLiteral("operator"));
    m_operator->setMaxLength(12);
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("password"));
    m_password->setEchoMode(QLineEdit::Password);
    m_connect = new QPushButton(QStringLiteral("Conectar"), this);
    m_connect->setObjectName(QStringLiteral("connect"));
    m_connect->setAutoDefault(true);
    m_branch = new QComboBox(this);
    m_branch->setObjectName(QStringLiteral("branch"));
    m_branch->setEnabled(false);
    m_branchMode = new QCheckBox(QStringLiteral("Modo filial (trabalhar só na filial escolhida)"), this);
    m_branchMode->setObjectName(QStringLiteral("branchMode"));
    m_branchMode->setChecked(initial.branchModeOf(initial.operador));

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    enterButton()->setText(QStringLiteral("Entrar"));
    m_buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancelar"));
    connect(m_buttons, &QDialogButtonBox::accepted, this, &LoginDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &LoginDialog::reject);
    connect(m_connect, &QPushButton::clicked, this, [this] { connectToServer(); });
    // Return in the connection fields connects, as "Conectar" does; only then is a branch chosen
    for (QWidget *w : std::initializer_list<QWidget *>{m_host, m_port, m_operator, m_password})
        w->installEventFilter(this);
    // Another server or operator makes the branches shown meaningless.
    for (QLineEdit *e : {m_host, m_operator, m_password})
        connect(e, &QLineEdit::textEdited, this, [this] { dropSession(); });
    // Connected after the initial setValue, which therefore drops nothing. The text fields use
    // textEdited because setText does not raise it, so connectToServer can write the operator code
    // back without a further dropSession.
    connect(m_port, &QSpinBox::valueChanged, this, [this] { dropSession(); });
    connect(m_branch, &QComboBox::currentIndexChanged, this, [this] { updateButtons(); });

    auto *form = new QFormLayout(this);
    form->addRow(QStringLiteral("Servidor:"), m_host);
    form->addRow(QStringLiteral("Porta:"), m_port);
    form->addRow(QStringLiteral("Operador:"), m_operator);
    form->addRow(QStringLiteral("Senha:"), m_password);
    form->addRow(QString(), m_connect);
    form->addRow(QStringLiteral("Filial:"), m_branch);
    form->addRow(QString(), m_branchMode);
    form->addRow(m_buttons);
    setMinimumWidth(420);
    host::nameControls(this);
    updateButtons();
    (m_operator->text().isEmpty() ? m_operator : m_password)->setFocus();
}

// After reject the session is already empty, so no second logout is sent. The combo box can still
// be cleared here, since child widgets are deleted later, in QWidget's destructor.
LoginDialog::~LoginDialog()
{
    // A session the operator never entered with must not stay open on the server.
    if (result() != QDialog::Accepted)
        dropSession();
}

QPushButton *LoginDialog::enterButton() const { return m_buttons->button(QDialogButtonBox::Ok); }

bool LoginDialog::connectToServer()
{
    // Ends the session of an earlier "Conectar" first, so that connecting again does not leave it
    // open beside the new one.
    dropSession();
    const QString op = rules::operatorCode(m_operator->text());
    m_operator->setText(op);
    if (op.isEmpty() || m_host->text().trimmed().isEmpty()) {
        host::dialogsService().message(host::MsgType::Warning, host::dialogTitle(host::MsgType::Warning),
                                       QStringLiteral("Informe o servidor e o operador."), host::mbOK);
        return false;
    }
    bool ok = host::runGuarded([&] {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // Override cursors stack, so each one set needs one restore; the destructor does it on an
        // exception as well.
        struct Restore {
            ~Restore() { QApplication::restoreOverrideCursor(); }
        } restore;
        const host::DeviceTokenFile devices(host::DeviceTokenFile::defaultPath());
        host::Session s = host::login(m_host->text().trimmed(), m_port->value(), op, m_password->text(),
                                      m_settings.useTls, m_settings.caFile, &devices);
        // A version notice is a warning only; the login goes on after it.
        if (const QString notice = host::versionNotice(s.serverVersion, QString::fromLatin1(planning::buildVersion()));
            !notice.isEmpty())
            host::dialogsService().message(host::MsgType::Warning, host::dialogTitle(host::MsgType::Warning), notice,
                                           host::mbOK);
        const QList<Branch> branches = operatorBranches(s);
        if (branches.isEmpty()) {
            // The logout comes before MensErro, which ends the operation. m_session has not been
            // assigned yet, so dropSession could not close this session later.
            host::logout(s);
            host::MensErro(QStringLiteral("O operador %1 não está vinculado a nenhuma filial.").arg(op));
        }
        // Assigned only once the branches are known, so a failure above leaves the dialog logged
        // out. It also precedes the filling, because the first addItem changes the current index
        // and runs updateButtons, which reads it.
        m_session = s;
        m_branch->clear();
        for (const Branch &b : branches)
            m_branch->addItem(QStringLiteral("%1 - %2").arg(b.code, b.name), QStringList{b.code, b.name});
        // the operator's own last branch; another operator's last one is never proposed
        const QString own = m_settings.branchOf(op);
        // Without a match the first branch is shown but not counted as the operator's own. With
        // branches 01, 02 and 03 and a remembered 02, index becomes 1 and the flag true; with
        // nothing remembered they stay 0 and false, and Return after the password stops at the
        // branch.
        int index = 0;
        m_ownBranchProposed = branches.size() == 1;
        for (int i = 0; i < m_branch->count(); ++i) {
            if (!own.isEmpty() && m_branch->itemData(i).toStringList().value(0) == own) {
                index = i;
                m_ownBranchProposed = true;
            }
        }
        m_branch->setCurrentIndex(index);
        m_branchMode->setChecked(m_settings.branchModeOf(op));
    });
    // Needed before the focus moves: a disabled combo box would not take it.
    updateButtons();
    if (ok) {
        m_branch->setFocus();
    } else {
        // retyping replaces the refused password instead of adding to it
        m_password->setFocus();
        m_password->selectAll();
    }
    return ok && m_session.loggedIn();
}

bool LoginDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Return after the password logs in when the branch goes without saying (the
            // operator's own last one, or the only one); else the branch is chosen first
            if (connectToServer() && watched == m_password && m_ownBranchProposed)
                accept();
            // Consumed even when the login fails. Passed on, the same key press would also click
            // the dialog's default button, which after a login is "Entrar", and skip the choice of
            // branch.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void LoginDialog::dropSession()
{
    if (m_session.loggedIn()) {
        // The destructor calls this too, and an exception leaving a destructor would end the
        // program.
        try {
            host::logout(m_session, 3000);
        } catch (const std::exception &) {
            // the session expires on the server by itself
        }
    }
    // Emptied whether or not the logout got through, so a later call does not try it again.
    m_session = host::Session();
    if (m_branch) {
        m_branch->clear();
        // Called directly as well, because clearing an already empty combo box raises no index
        // change.
        updateButtons();
    }
}

void LoginDialog::updateButtons()
{
    const bool in = m_session.loggedIn();
    m_branch->setEnabled(in);
    enterButton()->setEnabled(in && m_branch->currentIndex() >= 0);
    // The default button follows the state, so Return elsewhere in the dialog connects first and
    // enters once logged in.
    enterButton()->setDefault(in);
    m_connect->setDefault(!in);
}

void LoginDialog::accept()
{
    // eventFilter calls this directly, past the disabled button, so the conditions are tested
    // again; when they fail the dialog simply stays open.
    if (!m_session.loggedIn() || m_branch->currentIndex() < 0)
        return;
    // The item data holds code and name apart, so the shown "code - name" text never has to be
    // split.
    const QStringList branch = m_branch->currentData().toStringList();
    m_session.filiProc = branch.value(0);
    m_session.nomeFiliProc = branch.value(1);
    m_session.moduFili = m_branchMode->isChecked();
    m_session.idioma = m_settings.idioma;

    // Settings are taken from the completed session and saved only here, so a failed or cancelled
    // login leaves the stored ones alone. The branch and the mode are also kept under the
    // operator's own name, for connectToServer to propose next time.
    m_settings.serverHost = m_session.webUrl;
    m_settings.serverPort = m_session.webPort;
    m_settings.operador = m_session.operador;
    m_settings.filial = m_session.filiProc;
    m_settings.setBranchOf(m_session.operador, m_session.filiProc);
    m_settings.setBranchMode(m_session.operador, m_session.moduFili);
    m_settings.save(m_store);
    // The dialog object can outlive its closing, and the password should not stay in it. clear
    // does not raise textEdited, so the session just accepted is not dropped.
    m_password->clear();
    QDialog::accept();
}

void LoginDialog::reject()
{
    // Escape arrives here too, so leaving the dialog that way also logs out.
    dropSession();
    QDialog::reject();
}

} // namespace hostapp
