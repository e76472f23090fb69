#pragma once
// The mail to headquarters, methods of PLA07600.rdmAprovCardFili:
//   GetDadosEmail (branch, operator) -> [sender packet DSEMAIL, NMOPERADOR, DSASSUNTO,
//     TXMENSAGEM (the proposed subject and text), recipients packet CDFILIAL, NMFILIAL,
//     CDOPERADOR, NMOPERADOR, DSEMAIL]
//   GetVdOperadores (operator or "T", headquarters branch) -> packet CDOPERADOR, NMOPERADOR,
//     DSEMAILOPER
//   EnviaEmailMatriz (branch, operator, sender, recipients packet, subject, text, SMTP flag)
//     -> [registration id]
//   ApagaInfoEmail (id) -> null

#include "server/call/call_context.h"
#include "wire/packet.h"
#include "wire/value.h"

#include <QString>

namespace server {

namespace modules {

// local@domain.tld in the characters an address header can carry as it stands: no blank,
// no CR or LF, no angle brackets, quotes or commas.
bool isWellFormedAddress(const QString &address);

} // namespace modules

// The handlers of the methods above, registered by the module's table.
namespace aprov_card_fili {

wire::Value GetDadosEmail(CallContext &ctx, const QString &branch, const QString &operatorCode);
wire::Value GetVdOperadores(CallContext &ctx, const QString &operatorCode, const QString &branch);
wire::Value EnviaEmailMatriz(CallContext &ctx, const QString &branch, const QString &operatorCode,
                             const QString &sender, const wire::DataPacket &recipients, const QString &subject,
                             const QString &text, bool bySmtp);
wire::Value ApagaInfoEmail(CallContext &ctx, qint64 id);

} // namespace aprov_card_fili

} // namespace server
