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
//
// FILIOPER, read by a report query, holds the links of the day (FILIOPERVIGENTE: the own ones
// and the branches delegated to a substitute), once each, of the caller's branches: the
// catalogue's statements test "linked to the operator" on it. PostgreSQL: a view of that name
// in a schema of its own (reportSchemaNameSql), first on the report role's search path.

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

// The schema holding what the report role reads in place of the server's tables (PostgreSQL).
inline constexpr auto ReportSchemaNameSql = "left(current_schema(), 53) || '_relatorio'";

// The branches listed for each report backend (PostgreSQL), written by the server's own role.
inline constexpr auto ReportBranchTable = "REPORT_FILIAL";

// The right that lets an operator run a report definition stored on the server.
inline constexpr auto RunStoredReportRight = "EMITE_RELATORIO";

// Migration: the role, its grants and the branch filter (PostgreSQL), the right (both).
QStringList reportAccessStatements(const Dialect &dialect);

// SELECT CDFILIAL, CDOPERADOR of the links of today, own and delegated, once each, whose
// branch the query listed, filter being "CDFILIAL IN (...)"; schema as for branchesOnDay.
QString reportBranchLinks(const Dialect &dialect, const QString &schema, const QString &filter);

// Migration: the report role's FILIOPER of the day, delegated branches included (PostgreSQL).
QStringList reportBranchLinkStatements(const Dialect &dialect);

} // namespace server
