#include "server/call/diagnostics_module.h"

#include "server/call/call_error.h"
#include "server/call/dispatcher.h"
#include "server/settings.h"
#include "server/storage/storage.h"

#include "protocol/session.h"

#include <QThread>

namespace server {

namespace {

wire::Value ping(CallContext &, const wire::ValueList &args)
{
    return wire::Value(args);
}

wire::Value version(CallContext &)
{
    return wire::Value(wire::ValueList{wire::ProtocolVersion, QStringLiteral(PLANNING_VERSION)});
}

wire::Value whoami(CallContext &ctx, const QString &)
{
    QSqlQuery q = ctx.storage.exec(QStringLiteral("SELECT NMOPERADOR FROM OPERADOR WHERE CDOPERADOR = ?"),
                                   {ctx.operatorCode});
    if (!q.next())
        throw CallError(QStringLiteral("Operador %1 não cadastrado.").arg(ctx.operatorCode));
    return wire::Value(q.value(0).toString());
}

wire::Value sleepCall(CallContext &, qint64 ms)
{
    if (ms < 0 || ms > 60000)
        throw CallError(wire::ErrBadArguments, QStringLiteral("sleep: argument 1 must be from 0 to 60000"));
    QThread::msleep(quint64(ms));
    return wire::Value(ms);
}

} // namespace

void DiagnosticsModule::registerIn(Dispatcher &dispatcher, const Settings &settings)
{
    namespace diagnostics = protocol::diagnostics;
    const Method methods[] = {
        bind<diagnostics::ping>(ping, {.quick = true}),
        bind<diagnostics::version>(version, {.quick = true}),
        bind<diagnostics::whoami>(whoami, {.quick = true}),
    };
    dispatcher.add(methods);
    // only for the shutdown tests: holds a worker for as long as asked
    const Method testMethods[] = {
        bind<diagnostics::sleep>(sleepCall),
    };
    if (settings.testMethods)
        dispatcher.add(testMethods);
}

} // namespace server
