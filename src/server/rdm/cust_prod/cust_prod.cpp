/*
 * Answers the list of cost types: GetTiposCusto runs one fixed query through the call's Storage,
 * and packetFromQuery turns its rows into a packet. The field list must keep the order of the
 * SELECT's columns, since they are matched by position. registerCustProd binds the method as a
 * quick one.
 */
#include "server/rdm/cust_prod/cust_prod.h"

#include "server/rdm/common/packet_query.h"

#include "server/call/dispatcher.h"
#include "server/storage/storage.h"

#include "protocol/cust_prod.h"

namespace server {

namespace {

using modules::field;

wire::Value GetTiposCusto(CallContext &ctx)
{
    QSqlQuery q =
        ctx.storage.exec(QStringLiteral("SELECT CDTIPOCUSTO, NMTIPOCUSTO FROM TIPOCUSTO ORDER BY CDTIPOCUSTO"));
    return modules::packetFromQuery(q,
                                    {field(QStringLiteral("CDTIPOCUSTO"), wire::FieldType::String, 2),
                                     field(QStringLiteral("NMTIPOCUSTO"), wire::FieldType::String, 40)});
}

} // namespace

void registerCustProd(Dispatcher &dispatcher)
{
    const Method methods[] = {
        bind<protocol::cust_prod::GetTiposCusto>(GetTiposCusto, {.quick = true}),
    };
    dispatcher.add(methods);
}

} // namespace server
