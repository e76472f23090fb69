/*
 * Small handlers that show whether the server, its version and the caller's session work. They are
 * plain functions without state: the dispatcher checks the arguments against the rules given here
 * before it calls them, and turns a CallError they throw into an error reply.
 */
#include "server/call/diagnostics_module.h"

#include "server/call/call_error.h"
#include "server/call/dispatcher.h"
#include "server/settings.h"
#include "server/storage/storage.h"

#include <QThread>

namespace server {

namespace {

wire::Value ping(CallContext &, const wire::ValueList &args)
{
    return wire::Value(args);
}

wire::Value version(CallContext &, const wire::ValueList &)
{
    return wire::Value(wire::ValueList{wire::ProtocolVersion, QStringLiteral(PLANNING_VERSION)});
}

wire::Value whoami(CallContext &ctx, const wire::ValueList &)
{
    QSqlQuery q = ctx.storage.exec(QStringLiteral("SELECT NMOPERADOR FROM OPERADOR WHERE CDOPERADOR = ?"),
                                   {ctx.operatorCode});
    // A session can outlive its operator's row; the call then fails instead of answering with an
    // empty name.
    if (!q.next())
        throw CallError(QStringLiteral("Operador %1 não cadastrado.").arg(ctx.operatorCode));
    return wire::Value(q.value(0).toString());
}

wire::Value sleepCall(CallContext &, const wire::ValueList &args)
{
    const qint64 ms = args[0].toInteger();
    // The rule arg::integer() is given no range, so it is checked here. A negative number would
    // turn into an enormous wait in the unsigned conversion below.
    if (ms < 0 || ms > 60000)
        throw CallError(wire::ErrBadArguments, QStringLiteral("sleep: argument 1 must be from 0 to 60000"));
    QThread::msleep(quint64(ms));
    return wire::Value(ms);
}

} // namespace

void DiagnosticsModule::registerIn(Dispatcher &dispatcher, const Settings &settings)
{
    const QString module = QStringLiteral("Server");
    const Method methods[] = {
        {.module = module, .method = QStringLiteral("ping"),
         .rules = {arg::rest()},
         .handler = ping, .needsSession = true, .quick = true},
        {.module = module, .method = QStringLiteral("version"),
         .rules = {},
         .handler = version, .needsSession = true, .quick = true},
        {.module = module, .method = QStringLiteral("whoami"),
         .rules = {arg::operatorCode()},
         .handler = whoami, .needsSession = true, .quick = true},
    };
    // These three run on the thread that reads the client's socket. sleep must not be quick, or it
    // would hold up that thread instead of a worker.
    dispatcher.add(methods);
    // only for the shutdown tests: holds a worker for as long as asked
    const Method testMethods[] = {
        {.module = module, .method = QStringLiteral("sleep"),
         .rules = {arg::integer()},
         .handler = sleepCall, .needsSession = true, .quick = false},
    };
    // Without this setting a call of sleep is answered like that of any unknown method.
    if (settings.testMethods)
        dispatcher.add(testMethods);
}

} // namespace server
