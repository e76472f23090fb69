#include "authorization.h"

#include "host/context/dialogs.h"
#include "messages.h"
#include "host/context/services.h"

#include "host/net/net_connection.h"
#include "protocol/aprov_card_fili.h"

namespace host {

bool Autoriza(TNetConnection &net, int, const QString &right, const QString &)
{
    QString login;
    QString password;
    if (!dialogsService().askLogin(QStringLiteral("Autorização"), login, password))
        return false;
    ServerResult r;
    try {
        r = net.call<protocol::aprov_card_fili::Autoriza>(login, password, right);
    } catch (const ServerError &e) {
        if (e.code() != QLatin1String(wire::ErrForbidden))
            throw;
        r = ServerResult::failure(e.code(), e.message());
    }
    password.fill(QLatin1Char(' '));
    if (!r.ok()) {
        if (r.errorCode() != QLatin1String(wire::ErrForbidden))
            throw ServerError(r.errorCode(), r.errorMessage());
        dialogsService().message(MsgType::Error, dialogTitle(MsgType::Error), r.errorMessage(), mbOK);
        return false;
    }
    return r.value().toBool();
}

} // namespace host
