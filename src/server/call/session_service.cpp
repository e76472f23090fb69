#include "server/call/session_service.h"

#include "server/call/call_error.h"
#include "server/crypto.h"
#include "server/call/dispatcher.h"
#include "server/call/login_throttle.h"
#include "server/call/session_store.h"
#include "server/settings.h"
#include "server/storage/storage.h"

#include "rules/operator_code.h"

#include <QDateTime>

namespace server {

namespace {
constexpr int DeviceTokenMax = 400;
}

std::optional<DeviceTokens::Device> SessionService::device(const wire::ValueList &args) const
{
    if (args.size() < 3 || !args[2].isText())
        return std::nullopt;
    return m_devices.check(args[2].toText(), QDateTime::currentSecsSinceEpoch());
}

wire::Value SessionService::login(CallContext &ctx, const wire::ValueList &args)
{
    if (args.size() > 3 || (args.size() == 3 && !(args[2].isText() && args[2].toText().size() <= DeviceTokenMax)))
        throw CallError(wire::ErrBadArguments,
                        QStringLiteral("login: o argumento 3, se houver, deve ser um texto de até %1 caracteres").arg(DeviceTokenMax));
    const QString code = rules::operatorCode(args[0].toText());
    const QByteArray password = args[1].toText().toUtf8();
    QString hash;
    const std::optional<QString> name =
        verifyOperatorPassword(ctx, m_passwords, code, password, wire::ErrLoginFailed, device(args), &hash);
    if (!name)
        throw CallError(wire::ErrLoginFailed, QStringLiteral("Operador ou senha inválidos."));
    SessionStore sessions(ctx.storage, ctx.settings.sessionIdleTimeout);
    sessions.purgeExpired();
    const QString token = sessions.open(code);
    ctx.operatorCode = code;
    return wire::ValueList{token, *name, m_devices.issue(code, hash, QDateTime::currentSecsSinceEpoch())};
}

namespace {

wire::Value logout(CallContext &ctx, const wire::ValueList &)
{
    SessionStore(ctx.storage, ctx.settings.sessionIdleTimeout).close(ctx.sessionDigest);
    return wire::Value();
}

// The branches the operator may work for, offered by the host's login as processing branch.
wire::Value branches(CallContext &ctx, const wire::ValueList &)
{
    QSqlQuery q = ctx.storage.exec(QStringLiteral("SELECT f.CDFILIAL, f.NMFILIAL FROM FILIAL f"
                                                  " JOIN FILIOPER fo ON fo.CDFILIAL = f.CDFILIAL"
                                                  " WHERE fo.CDOPERADOR = ? ORDER BY f.CDFILIAL"),
                                   {ctx.operatorCode});
    wire::DataPacket p;
    p.fields = {wire::FieldDef{QStringLiteral("CDFILIAL"), wire::FieldType::String, 4},
                wire::FieldDef{QStringLiteral("NMFILIAL"), wire::FieldType::String, 30}};
    while (q.next())
        p.rows.push_back({q.value(0).toString(), q.value(1).toString()});
    return p;
}

} // namespace

void SessionService::registerIn(Dispatcher &dispatcher)
{
    const QString module = QString::fromLatin1(wire::SessionModule);
    const Method methods[] = {
        {.module = module, .method = QStringLiteral("login"),
         .rules = {arg::text(12), arg::text(1024), arg::rest()},
         .handler = std::bind_front(&SessionService::login, this), .needsSession = false, .quick = false,
         .verifiesPassword = true,
         .ownQueue = [this](const wire::ValueList &args) { return device(args).has_value(); }},
        {.module = module, .method = QStringLiteral("logout"),
         .rules = {},
         .handler = logout, .needsSession = true, .quick = true},
        {.module = module, .method = QStringLiteral("branches"),
         .rules = {},
         .handler = branches, .needsSession = true, .quick = true},
    };
    dispatcher.add(methods);
}

} // namespace server
