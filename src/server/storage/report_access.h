#pragma once
// What a report or catalogue query may read, whatever its text: the tables below, and of
// those holding a branch column (CDFILIAL) only the rows of the caller's branches. Everything
// else (password verifiers, sessions and their rights, login throttle state, calculations
// kept with a session, stored definitions, the schema version, any table added later) is
// out of reach.
//
// PostgreSQL: a role of its own, made by a migration and named after the database
// (reportRoleName), granted SELECT on these tables alone (OPERADOR: its code and name), not a
// member of the server's role; row-level security on the branch tables lets that role see
// the rows whose branch the server listed for its backend in REPORT_FILIAL (the other roles
// keep seeing every row). SQLite: a read-only connection whose authorizer allows these reads
// alone, and temporary views of the same names over the branch tables, joined to a temporary
// table of the caller's branches.

#include "server/storage/dialect.h"

#include <QList>
#include <QStringList>

namespace server {

struct ReportTable {
    QString name;
    QStringList columns; // empty: every column
    bool byBranch = false;
};

const QList<ReportTable> &reportTables();

// The SQL functions a report query may call on SQLite (lower case).
const QStringList &reportFunctions();

// The role's name, an expression of the database's name, evaluated on PostgreSQL.
inline constexpr auto ReportRoleNameSql = "left(current_database(), 53) || '_relatorio'";

// The branches listed for each report backend (PostgreSQL), written by the server's own role.
inline constexpr auto ReportBranchTable = "REPORT_FILIAL";

// The right that lets an operator run a report definition stored on the server.
inline constexpr auto RunStoredReportRight = "EMITE_RELATORIO";

// Migration: the role, its grants and the branch filter (PostgreSQL), the right (both).
QStringList reportAccessStatements(const Dialect &dialect);

} // namespace server
