/*
 * Registers the call that lists the cost types, taking no arguments and answering with a packet of
 * code and name ordered by code. The query runs on the storage of the calling context.
 */
#include "server/rdm/cust_prod/cost_types_module.h"

#include "server/rdm/common/packet_query.h"

#include "server/call/dispatcher.h"
#include "server/storage/storage.h"

namespace server {

void registerCostTypes(Dispatcher &dispatcher)
{
    using modules::field;
    dispatcher.add({QStringLiteral("Cus00000.rdmCustProd"), QStringLiteral("GetTiposCusto"), {},
                    [](CallContext &ctx, const wire::ValueList &) -> wire::Value {
                        QSqlQuery q = ctx.storage.exec(
                            QStringLiteral("SELECT CDTIPOCUSTO, NMTIPOCUSTO FROM TIPOCUSTO ORDER BY CDTIPOCUSTO"));
                        // Fields are filled by position, so their order must follow the SELECT
                        // list.
                        return modules::packetFromQuery(
                            q, {field(QStringLiteral("CDTIPOCUSTO"), wire::FieldType::String, 2),
                                field(QStringLiteral("NMTIPOCUSTO"), wire::FieldType::String, 40)});
                    },
                    true, true});
}

} // namespace server
