#pragma once
// The read methods of the approval module PLA07600.rdmAprovCardFili: the operator's access,
// the branch's parameters, groups, branches, months with menus, the approval rows, the
// contract restrictions of a menu and the release schemes.

#include "server/call/call_context.h"
#include "server/crypto.h"
#include "wire/value.h"

#include "wire/packet.h"

#include <QDate>
#include <QString>

namespace server {

class Storage;

namespace modules {

// The approval rows (one per branch service with a menu in month) of the branches and
// services the lists name, limited to the operator's branches and to active services with
// decentralised menus, ordered by branch and service. The lists are "T" or "_"-delimited;
// a branch of the list not linked to the operator is refused (CallError, forbidden).
// The packet comes written as CBOR (Value::encodedPacket), as the rows were read; with
// sendPart, the rows go ahead in parts as they are read (CallContext::sendPart) and the
// packet holds the rows after the last part.
wire::Value approvalRows(Storage &storage, const QString &operatorCode, const QString &branchList,
                         const QString &serviceList, QDate month,
                         const std::function<void(QByteArray packet)> &sendPart = nullptr, qsizetype partBytes = 0);

// The fields of that packet, as the approval screen declares them.
QList<wire::FieldDef> approvalRowFields();

// Throws CallError (bad_arguments) when the branch service has no menu in month (its first day).
void requireMenu(Storage &storage, const QString &branch, const QString &service, QDate month);

} // namespace modules

// The handlers of the methods above, registered by the module's table.
namespace aprov_card_fili {

wire::Value verificaAcessoOper(CallContext &ctx, const QString &operatorCode);
wire::Value getParametros(CallContext &ctx, const QString &branch, const QString &language);
wire::Value GetGrupFili(CallContext &ctx);
wire::Value getFilial(CallContext &ctx, const QString &allOrNone, const QString &group, const QString &operatorCode);
wire::Value getMesCardapio(CallContext &ctx, const QString &branchList, const QString &serviceList,
                           const QString &operatorCode);
wire::Value getDados(CallContext &ctx, const QString &branchList, const QString &serviceList, QDate month,
                     const QString &operatorCode);
wire::Value GetRestricoes(CallContext &ctx, const QString &branch, const QString &service, QDate month);
wire::Value GetDetalheRestricoes(CallContext &ctx, const QString &branch, const QString &service, QDate month);
wire::Value GetParamPlaneja(CallContext &ctx, const QString &branch);
wire::Value getAutorizacao(CallContext &ctx, const QString &scheme);

} // namespace aprov_card_fili

} // namespace server
