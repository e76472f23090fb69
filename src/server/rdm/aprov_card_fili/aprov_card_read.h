#pragma once
// The read methods of the approval module PLA07600.rdmAprovCardFili: the operator's access,
// the branch's parameters, groups, branches, months with menus, the approval rows, the
// contract restrictions of a menu and the release schemes.

#include "wire/packet.h"

#include <QDate>
#include <QString>

namespace server {

class Dispatcher;
class Storage;

void registerAprovCardRead(Dispatcher &dispatcher);

namespace modules {

// The approval rows (one per branch service with a menu in month) of the branches and
// services the lists name, limited to the operator's branches and to active services with
// decentralised menus, ordered by branch and service. The lists are "T" or "_"-delimited;
// a branch of the list not linked to the operator is refused (CallError, forbidden).
wire::DataPacket approvalRows(Storage &storage, const QString &operatorCode, const QString &branchList,
                              const QString &serviceList, QDate month);

// The fields of that packet, as the approval screen declares them.
QList<wire::FieldDef> approvalRowFields();

} // namespace modules
} // namespace server
