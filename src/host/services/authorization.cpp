/*
 * Runs a bounded login dialogue: each round prompts through the dialogs service, normalises the
 * login and asks the server whether that operator holds the right. A refusal travels back as a
 * ServerResult failure, so the loop can prompt again with its reason, while other server errors
 * leave as exceptions. The loop ends on an answer from the server, on cancel, or after the last
 * refused try, whose reason is then shown.
 */
#include "authorization.h"

#include "host/context/dialogs.h"
#include "messages.h"
#include "host/context/services.h"

#include "host/net/net_connection.h"
#include "protocol/aprov_card_fili.h"
#include "rules/operator_code.h"

namespace host {

namespace {

// The server's answer to one login; a refusal comes back as a failure, anything else raises.
ServerResult askServer(TNetConnection &net, const QString &login, const QString &password, const QString &right)
{
    try {
        return net.call<protocol::aprov_card_fili::Autoriza>(login, password, right);
    } catch (const ServerError &e) {
        // The bare throw passes the caught exception on unchanged, so only a refusal uses up a
        // try.
        if (e.code() != QLatin1String(wire::ErrForbidden))
            throw;
        return ServerResult::failure(e.code(), e.message());
    }
}

} // namespace

bool Autoriza(TNetConnection &net, int, const QString &right, const QString &what)
{
    // Kept outside the loop so the next prompt is handed the login already given; the password
    // starts empty in each round.
    QString login;
    QString refused;
    for (int attempt = 1; attempt <= kAuthorizationTries; ++attempt) {
        QString text = what;
        // After a first refusal "X" the text starts "X Tentativa 2 de 3." with what on the line
        // below.
        if (!refused.isEmpty())
            text = QStringLiteral("%1 Tentativa %2 de %3.\n%4")
                       .arg(refused)
                       .arg(attempt)
                       .arg(kAuthorizationTries)
                       .arg(what);
        QString password;
        if (!dialogsService().askLogin(QStringLiteral("Autorização"), text.trimmed(), login, password))
            return false;
        // operator codes are read as the login reads them
        login = rules::operatorCode(login);
        const ServerResult r = askServer(net, login, password, right);
        password.fill(QLatin1Char(' '));
        if (r.ok())
            return r.value().toBool();
        if (r.errorCode() != QLatin1String(wire::ErrForbidden))
            throw ServerError(r.errorCode(), r.errorMessage());
        refused = r.errorMessage();
    }
    dialogsService().message(MsgType::Error, dialogTitle(MsgType::Error), refused, mbOK);
    return false;
}

} // namespace host
