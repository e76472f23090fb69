#pragma once
// Approving and withdrawing menus in PLA07600.rdmAprovCardFili:
//
//   confirmar(branches, pending pairs, month, general observation, rows packet or null,
//             calculation number, cost type, restriction flag, operator)
//       -> ["" | "DATA_LIMITE" | error text, rows as they now stand, "S" when menus were
//          refused for contract restrictions, else "N"]
//   cancelar(branches, services, month, general observation, rows packet or null, operator)
//       -> rows as they now stand
//
// Each call is one transaction: either every change of it is stored, with its log entries,
// or none. A menu changes only under a condition on its current state (not yet approved,
// not approved by headquarters), so of two sessions acting on it at once one changes it and
// logs it, the other finds nothing left to do.

#include "server/call/call_context.h"
#include "wire/packet.h"
#include "wire/value.h"

#include <QDate>

namespace server {

// The handlers of the methods above, registered by the module's table.
namespace aprov_card_fili {

wire::Value confirmar(CallContext &ctx, const QString &branchList, const QString &pendingPairs, QDate month,
                      const QString &observation, const wire::DataPacket *rows, const QString &number,
                      const QString &costType, const QString &restrictionFlag, const QString &operatorCode);
wire::Value cancelar(CallContext &ctx, const QString &branchList, const QString &serviceList, QDate month,
                     const QString &observation, const wire::DataPacket *rows, const QString &operatorCode);

} // namespace aprov_card_fili

} // namespace server
