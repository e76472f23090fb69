#pragma once
// The board's figures of each branch's month (CARDMESFILI): its menus, how many the branch has
// approved and how many of those had an item changed after the approval, per approval limit
// date. The board's counts at the top add these up instead of reading every menu of the month.
// Triggers on both databases count a branch's month again, in the same transaction, whenever
// one of its menus, its approval log or its items' change trail changes, so that the rows
// always equal a plain count of the menus.

#include "server/storage/dialect.h"

#include <QStringList>

namespace server {

// Migration 14: the table, filled from the menus there are, and its triggers.
QStringList boardFigureTables(const Dialect &dialect);

} // namespace server
