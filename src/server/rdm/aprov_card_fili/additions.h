#pragma once
// Methods of PLA07600.rdmAprovCardFili added beside the approval flow: the restriction
// judgement of a whole month in one call (the summary line under the approval grid), and the
// explanation of a menu's cost against its target ("Por que fora da meta?").

#include "server/call/call_context.h"
#include "wire/value.h"

namespace server::aprov_card_fili {

// branches (list), services (list), month: the branch-plus-service keys of the menus of the
// month that break a contract restriction, as an array of texts.
wire::Value GetRestricoesMes(CallContext &ctx, const QString &branchList, const QString &serviceList, QDate month);

// branch (4), service (5), month, cost type (2): why the menu's planned cost misses its
// target, as [summary, days above standard, products driving it, products without a price]
// (docs/protocol.md).
wire::Value GetDetalheCusto(CallContext &ctx, const QString &branch, const QString &service, QDate month,
                            const QString &costType);

} // namespace server::aprov_card_fili
