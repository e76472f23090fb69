#pragma once
// Delegations of branch approvals while an operator is away: listing, creating and ending
// them. While one is in effect the substitute works on the delegated branches as on their own
// (server/storage/delegation_schema.h), and the approval log names the delegator.

#include "server/call/call_context.h"
#include "wire/value.h"

#include <QDate>
#include <QString>

namespace server::aprov_card_fili {

// () -> packet of the delegations the operator gives or receives (every one for an operator
// holding DELEGA_APROV_OUTROS), newest first (docs/protocol.md).
wire::Value GetDelegacoes(CallContext &ctx);
// delegator (12) -> packet CDFILIAL, NMFILIAL of the branches the delegator may delegate.
wire::Value GetFiliaisDelegaveis(CallContext &ctx, const QString &delegator);
// delegator (12), substitute (12), first day, last day, branches ("T" or "_0001_0002_"),
// reason (200) -> the new delegation's number.
wire::Value CriaDelegacao(CallContext &ctx, const QString &delegator, const QString &substitute, QDate first,
                          QDate last, const QString &branches, const QString &reason);
// number -> null: the delegation ends now.
wire::Value EncerraDelegacao(CallContext &ctx, qint64 number);

} // namespace server::aprov_card_fili
