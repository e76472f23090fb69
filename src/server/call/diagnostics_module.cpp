#include "server/call/diagnostics_module.h"

#include "server/call/call_error.h"
#include "server/call/dispatcher.h"
#include "server/settings.h"
#include "server/storage/storage.h"
#include "server/storage/transaction.h"

#include "protocol/diagnostics.h"
#include "version/build_version.h"
#include "wire/packet_writer.h"

#include <QThread>

namespace server {

namespace {

wire::Value ping(CallContext &, const wire::ValueList &args) { return wire::Value(args); }

wire::Value version(CallContext &)
{
    return wire::Value(wire::ValueList{wire::ProtocolVersion, QString::fromLatin1(planning::buildVersion())});
}

wire::Value whoami(CallContext &ctx, const QString &)
{
    QSqlQuery q =
        ctx.storage.exec(QStringLiteral("SELECT NMOPERADOR FROM OPERADOR WHERE CDOPERADOR = ?"), {ctx.operatorCode});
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

// A write in a transaction, then a statement that never ends: only an interrupt gives the
// worker back, and the write must then be gone.
wire::Value busyStatement(CallContext &ctx, const QString &subject)
{
    Transaction tx(ctx.storage);
    ctx.storage.exec(
        QStringLiteral("INSERT INTO server_login_failure (kind, subject, failures, last_failure_at, blocked_until)"
                       " VALUES ('busy', ?, 0, 0, 0)"),
        {subject});
    ctx.storage.exec(
        QStringLiteral("WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT count(*) FROM r"));
    tx.commit();
    return wire::Value(subject);
}

wire::Value rowsInParts(CallContext &ctx, qint64 rows, const QString &fail)
{
    if (rows < 0 || rows > 1000000)
        throw CallError(wire::ErrBadArguments, QStringLiteral("rowsInParts: argument 1 must be from 0 to 1000000"));
    wire::PacketWriter out({{QStringLiteral("N"), wire::FieldType::Integer, 0, wire::DefaultProviderFlags},
                            {QStringLiteral("TEXTO"), wire::FieldType::String, 20, wire::DefaultProviderFlags}});
    if (ctx.sendPart)
        out.sendParts(ctx.settings.replyPartSize, ctx.sendPart);
    for (qint64 i = 0; i < rows; ++i) {
        out.startRow();
        out.integer(i);
        out.text(QStringLiteral("linha %1").arg(i));
    }
    if (fail == QLatin1String("S"))
        throw CallError(QStringLiteral("rowsInParts: falhou depois de %1 linhas.").arg(rows));
    return out.finish();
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
    // only for the shutdown tests: hold a worker for as long as asked, or until interrupted
    const Method testMethods[] = {
        bind<diagnostics::sleep>(sleepCall),
        bind<diagnostics::busyStatement>(busyStatement),
        bind<diagnostics::rowsInParts>(rowsInParts),
    };
    if (settings.testMethods)
        dispatcher.add(testMethods);
}

} // namespace server
