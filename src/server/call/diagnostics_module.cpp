#include "server/call/diagnostics_module.h"

#include "server/call/call_error.h"
#include "server/call/dispatcher.h"
#include "server/settings.h"
#include "server/storage/storage.h"

#include <QThread>

namespace server {

void DiagnosticsModule::registerIn(Dispatcher &dispatcher, const Settings &settings)
{
    const QString module = QStringLiteral("Server");
    dispatcher.add({module, QStringLiteral("ping"), {arg::rest()},
                    [](CallContext &, const wire::ValueList &args) { return wire::Value(args); }, true, true});
    dispatcher.add({module, QStringLiteral("version"), {}, [](CallContext &, const wire::ValueList &) {
                        return wire::Value(wire::ValueList{wire::ProtocolVersion, QStringLiteral(PLANNING_VERSION)});
                    },
                    true, true});
    dispatcher.add({module, QStringLiteral("whoami"), {arg::operatorCode()},
                    [](CallContext &ctx, const wire::ValueList &) -> wire::Value {
                        QSqlQuery q = ctx.storage.exec(
                            QStringLiteral("SELECT NMOPERADOR FROM OPERADOR WHERE CDOPERADOR = ?"), {ctx.operatorCode});
                        if (!q.next())
                            throw CallError(QStringLiteral("Operador %1 não cadastrado.").arg(ctx.operatorCode));
                        return wire::Value(q.value(0).toString());
                    },
                    true, true});
    if (settings.testMethods) {
        dispatcher.add({module, QStringLiteral("sleep"), {arg::integer()},
                        [](CallContext &, const wire::ValueList &args) -> wire::Value {
                            const qint64 ms = args[0].toInteger();
                            if (ms < 0 || ms > 60000)
                                throw CallError(wire::ErrBadArguments,
                                                QStringLiteral("sleep: argument 1 must be from 0 to 60000"));
                            QThread::msleep(quint64(ms));
                            return wire::Value(ms);
                        }});
    }
}

} // namespace server
