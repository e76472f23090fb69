/*
 * Logs operators in and out over short-lived connections, each built for a single call and then
 * closed. A login sends the stored device token, if there is one, and turns the answer into a
 * Session, while a renewal runs that same login with the data of the installed session and copies
 * back only the token. Server failures travel as ServerError through all of these functions;
 * nothing here catches them.
 */
#include "login.h"

#include "device_token_file.h"
#include "net_connection.h"

#include "connection_caller.h"

#include "protocol/session_client.h"
#include "rules/version_order.h"

#include "host/context/dialogs.h"
#include "host/context/services.h"

namespace host {

namespace {

// Every setting is given explicitly, replacing what the constructor took from the current session,
// which may belong to another server. Throwing is switched on so that a refused call arrives as
// ServerError.
std::unique_ptr<TNetConnection> sessionConnection(const QString &hostname, int port, bool useTls, const QString &caFile)
{
    auto conn = std::make_unique<TNetConnection>();
    conn->setServerName(QString::fromLatin1(protocol::session::Module));
    conn->setHost(hostname);
    conn->setPort(port);
    conn->setUseTls(useTls);
    conn->setCaFile(caFile);
    conn->setThrowException(true);
    return conn;
}

// A login answer out of form names the server that gave it.
class LoginCaller : public ConnectionCaller {
public:
    LoginCaller(TNetConnection &connection, const QString &hostname, int port)
        : ConnectionCaller(connection),
          m_where(QStringLiteral("%1:%2").arg(hostname).arg(port))
    {
    }
    void unexpectedAnswer(const QString &) const override
    {
        throw ServerError(ErrProtocol,
                          QStringLiteral("O servidor %1 deu uma resposta de login inválida.").arg(m_where));
    }

private:
    QString m_where;
};

} // namespace

Session login(const QString &hostname, int port, const QString &operador, const QString &password, bool useTls,
              const QString &caFile, const DeviceTokenFile *devices)
{
    auto conn = sessionConnection(hostname, port, useTls, caFile);
    // Even an empty token counts as the connection's own, so call() does not try to renew a
    // session when this login is refused. Without it, a login made by renewSession() could end up
    // asking for the password again.
    conn->setSessionToken(QString());
    const QString server = QStringLiteral("%1:%2").arg(hostname).arg(port);
    LoginCaller caller(*conn, hostname, port);
    const protocol::session::LoginAnswer answer = protocol::session::SessionClient(caller).login(
        operador, password, devices ? devices->token(server, operador) : QString());
    conn->close();

    Session s;
    s.operador = operador;
    s.nomeOperador = answer.operatorName;
    s.webUrl = hostname;
    s.webPort = port;
    s.webTls = useTls;
    s.webCaFile = caFile;
    s.token = answer.token;
    s.serverVersion = answer.serverVersion;
    // Reached only when the login succeeded, since a refusal throws before this point. An answer
    // without a device token leaves the stored one as it was.
    if (devices && !answer.deviceToken.isEmpty())
        devices->store(server, operador, answer.deviceToken);
    return s;
}

QString versionNotice(const QString &serverVersion, const QString &hostVersion)
{
    if (serverVersion.isEmpty())
        return QStringLiteral("O servidor de aplicação é de uma versão mais antiga que este programa (versão %1): "
                              "funções novas podem não estar disponíveis. Peça ao administrador que atualize o "
                              "servidor.")
            .arg(hostVersion);
    // No value means that one of the versions could not be read; that case stays silent, just like
    // equal versions.
    const std::optional<int> order = rules::compareVersions(serverVersion, hostVersion);
    if (!order || *order == 0)
        return QString();
    if (*order < 0)
        return QStringLiteral("O servidor de aplicação (versão %1) é mais antigo que este programa (versão %2): "
                              "funções novas podem não estar disponíveis. Peça ao administrador que atualize o "
                              "servidor.")
            .arg(serverVersion, hostVersion);
    return QStringLiteral("Este programa (versão %1) é mais antigo que o servidor de aplicação (versão %2). Peça ao "
                          "administrador que atualize o programa nesta estação.")
        .arg(hostVersion, serverVersion);
}

bool renewSession()
{
    Services *services = Services::current();
    if (!services || !services->dialogs() || !services->session().loggedIn())
        return false;
    // A copy, not a reference: the prompt and the login both let events run, and the services that
    // own the session may be gone by the time they return.
    const Session old = services->session();
    // the operator stays the one of the session, whatever is typed in the login field
    QString operador = old.operador;
    QString password;
    if (!services->dialogs()->askLogin(QStringLiteral("Sessão expirada"),
                                       QStringLiteral("Sessão expirada: informe a senha novamente."), operador,
                                       password))
        return false;
    const DeviceTokenFile devices(DeviceTokenFile::defaultPath());
    const Session fresh = login(old.webUrl, old.webPort, old.operador, password, old.webTls, old.webCaFile, &devices);
    // a screen closed while the prompt was up may have taken the services with it
    if (Services::current() != services)
        return false;
    services->session().token = fresh.token;
    return true;
}

void logout(const Session &session, int readTimeoutMs)
{
    auto conn = sessionConnection(session.webUrl, session.webPort, session.webTls, session.webCaFile);
    conn->setReadTimeout(readTimeoutMs);
    // Sending the session's own token also keeps call() from renewing an expired session, with a
    // password prompt, just to end it.
    conn->setSessionToken(session.token);
    ClientOf<protocol::session::SessionClient>(*conn)->logout();
    conn->close();
}

} // namespace host
