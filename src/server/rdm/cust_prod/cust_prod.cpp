/*
 * Answers a request for the cost types with a packet of codes and names, and registers that
 * handler through a method table. The query runs at each call, on the caller's storage.
 */
#include "server/rdm/cust_prod/cust_prod.h"

#include "server/rdm/common/packet_query.h"

#include "server/call/dispatcher.h"
#include "server/storage/storage.h"

namespace server {

namespace {

using modules::field;

wire::Value GetTiposCusto(CallContext &ctx, const wire::ValueList &)
{
    QSqlQuery q = ctx.storage.exec(
        QStringLiteral("SELECT CDTIPOCUSTO, NMTIPOCUSTO FROM TIPOCUSTO ORDER BY CDTIPOCUSTO"));
    // Columns are read by position, so a change to the SELECT list must be made here too.
    return modules::packetFromQuery(
        q, {field(QStringLiteral("CDTIPOCUSTO"), wire::FieldType::String, 2),
            field(QStringLiteral("NMTIPOCUSTO"), wire::FieldType::String, 40)});
}

} // namespace

void registerCustProd(Dispatcher &dispatcher)
{
    const Method methods[] = {
        {.module = QStringLiteral("Cus00000.rdmCustProd"), .method = QStringLiteral("GetTiposCusto"),
         .rules = {},
         .handler = GetTiposCusto, .needsSession = true, .quick = true},
    };
    dispatcher.add(methods);
}

} // namespace server
