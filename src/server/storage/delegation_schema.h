#pragma once
// Delegations of branch approvals while an operator is away (DELEGACAO, DELEGFILIAL) and the
// branches an operator may work for on a day: their own (FILIOPER) and those delegated to them
// that day by an operator who still holds them. docs/data-model.md describes the tables.

#include "server/storage/dialect.h"

#include <QString>
#include <QStringList>

namespace server {

// Migration 10: the two tables, the view FILIOPERVIGENTE (the branches of today, by the
// database's clock), LOGAPROVCARD.CDOPEREMNOME (the delegator an entry was made on behalf of)
// and the right DELEGA_APROV_OUTROS.
QStringList delegationTables(const Dialect &dialect);

// SELECT CDFILIAL, CDOPERADOR of every branch an operator may work for on day (an SQL
// expression: "?" for a bound day), own or delegated; an operator can appear twice for a branch.
// schema: the tables' schema when the names must not be found elsewhere first (SQLite's temp).
QString branchesOnDay(const QString &day, const QString &schema = {});

// The right that lets an operator create and end delegations of other operators.
inline constexpr const char *kDelegateOthersRight = "DELEGA_APROV_OUTROS";

} // namespace server
