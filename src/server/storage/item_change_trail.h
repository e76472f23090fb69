#pragma once
// The change trail of the menus' items (HISTITEMCARD): triggers on ITEMCARD on both databases
// write a row for every item added, changed or taken out of a menu the branch has approved, with
// the quantities before and after, the database's clock, the database user and the operator the
// server set for the transaction. docs/data-model.md describes the table.

#include "server/storage/dialect.h"

#include <QString>
#include <QStringList>

namespace server {

class Storage;

// Migration 8: the trail, its triggers, and in the approval log the latest change each entry
// saw (NRULTHISTITEM) and whether an approval was given again after a change (IDAPROVAPOSALT).
QStringList itemChangeTrail(const Dialect &dialect);

// Names the operator the trail records for the rest of the open transaction. PostgreSQL keeps it
// in a transaction-local setting; SQLite, with one writer at a time, in a one-row table that
// clearTransactionOperator empties before the commit, so that no other transaction sees it.
void setTransactionOperator(Storage &storage, const QString &operatorCode);
void clearTransactionOperator(Storage &storage);

// A condition on the menu row under alias: approved by the branch, and an item changed after
// the latest approval (the changes its log entry had not seen). No parameters.
QString changedAfterApproval(const QString &alias);

// The latest trail row the menu's latest approval had seen (0 before any approval), for the
// menu's key under alias. No parameters.
QString trailSeenByApproval(const QString &alias);

} // namespace server
