#pragma once
// "O que mudou?": the changes to a menu's items since the branch approved it, read from the
// items' change trail (server/storage/item_change_trail.h).

#include "server/call/call_context.h"
#include "wire/value.h"

namespace server::aprov_card_fili {

// branch (4), service (5), month: [approved at (date-time, null while not approved), approved
// by (name), packet of the changes since then, oldest first] (docs/protocol.md).
wire::Value GetAlteracoesCardapio(CallContext &ctx, const QString &branch, const QString &service, QDate month);

} // namespace server::aprov_card_fili
