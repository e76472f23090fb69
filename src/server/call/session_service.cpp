#include "server/call/session_service.h"

#include "server/call/call_error.h"
#include "server/crypto.h"
#include "server/call/dispatcher.h"
#include "server/call/login_throttle.h"
#include "server/call/session_store.h"
#include "server/settings.h"
#include "server/storage/storage.h"

#include "protocol/session.h"
#include "rules/operator_code.h"
#include "version/build_version.h"

#include <QDateTime>

namespace server {

namespace {
constexpr int DeviceTokenMax = 400;
}

std::optional<DeviceTokens::Device> SessionService::device(const wire::Value &token) const
{
    if (!token.isText())
        return std::nullopt;
    return m_devices.check(token.toText(), QDateTime::currentSecsSinceEpoch());
}

wire::Value SessionService::login(CallContext &ctx, const QString &operatorCode, const QString &passwordText,
                                  const wire::ValueList &more)
{
    if (more.size() > 1 || (more.size() == 1 && !(more[0].isText() && more[0].toText().size() <= DeviceTokenMax)))
        throw CallError(wire::ErrBadArguments,
                        QStringLiteral("login: o argumento 3, se houver, deve ser um texto de até %1 caracteres")
                            .arg(DeviceTokenMax));
    const QString code = rules::operatorCode(operatorCode);
    const QByteArray password = passwordText.toUtf8();
    QString hash;
    const std::optional<QString> name = verifyOperatorPassword(ctx, m_passwords, code, password, wire::ErrLoginFailed,
                                                               more.isEmpty() ? std::nullopt : device(more[0]), &hash);
    if (!name)
        throw CallError(wire::ErrLoginFailed, QStringLiteral("Operador ou senha inválidos."));
    SessionStore sessions(ctx.storage, ctx.settings.sessionIdleTimeout);
    sessions.purgeExpired();
    const QString token = sessions.open(code);
    ctx.operatorCode = code;
    return wire::ValueList{token, *name, m_devices.issue(code, hash, QDateTime::currentSecsSinceEpoch()),
                           QString::fromLatin1(planning::buildVersion())};
}

namespace {

wire::Value logout(CallContext &ctx)
{
    SessionStore(ctx.storage, ctx.settings.sessionIdleTimeout).close(ctx.sessionDigest);
    return wire::Value();
}

// The branches the operator may work for, offered by the host's login as processing branch.
wire::Value branches(CallContext &ctx)
{
    QSqlQuery q = ctx.storage.exec(QStringLiteral("SELECT f.CDFILIAL, f.NMFILIAL FROM FILIAL f"
                                                  " WHERE EXISTS (SELECT 1 FROM FILIOPERVIGENTE fo"
                                                  "  WHERE fo.CDFILIAL = f.CDFILIAL AND fo.CDOPERADOR = ?)"
                                                  " ORDER BY f.CDFILIAL"),
                                   {ctx.operatorCode});
    wire::DataPacket p;
    p.fields = {wire::FieldDef{QStringLiteral("CDFILIAL"), wire::FieldType::String, 4},
                wire::FieldDef{QStringLiteral("NMFILIAL"), wire::FieldType::String, 30}};
    while (q.next())
        p.rows.push_back({q.value(0).toString(), q.value(1).toString()});
    return p;
}

} // namespace

Method SessionService::loginMethod()
{
    Method m = bind<protocol::session::login>(std::bind_front(&SessionService::login, this),
                                              {.needsSession = false, .verifiesPassword = true});
    // a login from the operator's own workstation has a queue of its own
    m.ownQueue = [this](const wire::ValueList &args) { return args.size() > 2 && device(args[2]).has_value(); };
    return m;
}

void SessionService::registerIn(Dispatcher &dispatcher)
{
    namespace session = protocol::session;
    const Method methods[] = {
        loginMethod(),
        bind<session::logout>(logout, {.quick = true}),
        bind<session::branches>(branches, {.quick = true}),
    };
    dispatcher.add(methods);
}

} // namespace server
