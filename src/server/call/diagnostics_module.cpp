#include "server/call/diagnostics_module.h"

#include "server/call/call_error.h"
#include "server/call/dispatcher.h"
#include "server/settings.h"
#include "server/storage/storage.h"
#include "server/storage/transaction.h"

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
    if (!q.next())
        throw CallError(QStringLiteral("Operador %1 não cadastrado.").arg(ctx.operatorCode));
    return wire::Value(q.value(0).toString());
}

wire::Value sleepCall(CallContext &, const wire::ValueList &args)
{
    const qint64 ms = args[0].toInteger();
    if (ms < 0 || ms > 60000)
        throw CallError(wire::ErrBadArguments, QStringLiteral("sleep: argument 1 must be from 0 to 60000"));
    QThread::msleep(quint64(ms));
    return wire::Value(ms);
}

// A write in a transaction, then a statement that never ends: only an interrupt gives the
// worker back, and the write must then be gone.
wire::Value busyStatement(CallContext &ctx, const wire::ValueList &args)
{
    Transaction tx(ctx.storage);
    ctx.storage.exec(QStringLiteral("INSERT INTO server_login_failure (kind, subject, failures, last_failure_at, blocked_until)"
                                    " VALUES ('busy', ?, 0, 0, 0)"),
                     {args[0].toText()});
    ctx.storage.exec(QStringLiteral("WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT count(*) FROM r"));
    tx.commit();
    return wire::Value(args[0]);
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
    dispatcher.add(methods);
    // only for the shutdown tests: hold a worker for as long as asked, or until interrupted
    const Method testMethods[] = {
        {.module = module, .method = QStringLiteral("sleep"),
         .rules = {arg::integer()},
         .handler = sleepCall, .needsSession = true, .quick = false},
        {.module = module, .method = QStringLiteral("busyStatement"),
         .rules = {arg::text(40)},
         .handler = busyStatement, .needsSession = true, .quick = false},
    };
    if (settings.testMethods)
        dispatcher.add(testMethods);
}

} // namespace server
