#include "server/storage/migrations.h"

#include "server/storage/board_figures_schema.h"
#include "server/storage/delegation_schema.h"
#include "server/storage/item_change_trail.h"
#include "server/storage/month_figures_schema.h"
#include "server/storage/planning_schema.h"
#include "server/storage/report_access.h"
#include "server/storage/session_grants.h"

namespace server {

namespace {

QStringList coreTables(const Dialect &d)
{
    QStringList s;
    s << QStringLiteral("CREATE TABLE OPERADOR ("
                        " CDOPERADOR varchar(12) NOT NULL PRIMARY KEY,"
                        " NMOPERADOR varchar(40) NOT NULL,"
                        " DSEMAILOPER varchar(80),"
                        " DSHASHSENHA text)");
    s << QStringLiteral("CREATE TABLE FILIAL ("
                        " CDFILIAL varchar(4) NOT NULL PRIMARY KEY,"
                        " NMFILIAL varchar(30) NOT NULL)");
    s << QStringLiteral("CREATE TABLE FILIOPER ("
                        " CDFILIAL varchar(4) NOT NULL REFERENCES FILIAL (CDFILIAL),"
                        " CDOPERADOR varchar(12) NOT NULL REFERENCES OPERADOR (CDOPERADOR) ON DELETE CASCADE,"
                        " PRIMARY KEY (CDFILIAL, CDOPERADOR))");
    s << QStringLiteral("CREATE INDEX FILIOPER_OPERADOR ON FILIOPER (CDOPERADOR)");
    // Only a digest of the token is kept: a copy of the database opens no session.
    s << QStringLiteral("CREATE TABLE server_session ("
                        " token_hash char(64) NOT NULL PRIMARY KEY,"
                        " cdoperador varchar(12) NOT NULL REFERENCES OPERADOR (CDOPERADOR) ON DELETE CASCADE,"
                        " created_at %1 NOT NULL,"
                        " last_used_at %1 NOT NULL,"
                        " expires_at %1 NOT NULL)")
             .arg(d.bigint());
    s << QStringLiteral("CREATE INDEX server_session_expires ON server_session (expires_at)");
    if (!d.isSqlite()) {
        // SQLite's instr(haystack, needle), which the shared query texts use
        s << QStringLiteral("CREATE OR REPLACE FUNCTION instr(text, text) RETURNS integer"
                            " LANGUAGE sql IMMUTABLE STRICT AS $$ SELECT strpos($1, $2) $$");
    }
    return s;
}

// Failed password checks by operator and by peer address, shared by every server on the
// database so that a guesser gains nothing by spreading over them.
QStringList loginFailureTables(const Dialect &d)
{
    return {QStringLiteral("CREATE TABLE server_login_failure ("
                           " kind varchar(8) NOT NULL,"
                           " subject varchar(64) NOT NULL,"
                           " failures integer NOT NULL,"
                           " last_failure_at %1 NOT NULL,"
                           " blocked_until %1 NOT NULL,"
                           " PRIMARY KEY (kind, subject))")
                .arg(d.bigint())};
}

// Report definitions stored on the server by an operator holding ALTERA_RELATORIO, with the
// digests of their queries: the report statements the server runs besides the installed ones.
QStringList reportDefinitionTables(const Dialect &d)
{
    return {QStringLiteral("CREATE TABLE RELATSERVIDOR ("
                           " NMARQRELAT varchar(40) NOT NULL PRIMARY KEY,"
                           " TXDEFINICAO text NOT NULL,"
                           " CDOPERGRAVA varchar(12) NOT NULL,"
                           " DTGRAVACAO %1 NOT NULL)")
                .arg(d.timestamp()),
            QStringLiteral("CREATE TABLE RELATCONSULTA ("
                           " NMARQRELAT varchar(40) NOT NULL REFERENCES RELATSERVIDOR (NMARQRELAT) ON DELETE CASCADE,"
                           " DSHASHCONSULTA char(64) NOT NULL,"
                           " PRIMARY KEY (NMARQRELAT, DSHASHCONSULTA))"),
            QStringLiteral("CREATE INDEX RELATCONSULTA_HASH ON RELATCONSULTA (DSHASHCONSULTA)"),
            QStringLiteral("INSERT INTO DIREITO (CDDIREITO, DSDIREITO) VALUES"
                           " ('ALTERA_RELATORIO', 'Gravar definições de relatório no servidor de aplicação')")};
}

// Keys the servers share: the device tokens' signing key.
QStringList serverSecretTables(const Dialect &)
{
    return {QStringLiteral("CREATE TABLE server_secret ("
                           " name varchar(32) NOT NULL PRIMARY KEY,"
                           " secret varchar(128) NOT NULL)")};
}

// Every read of a month looks each approved menu's latest approval up (changedAfterApproval):
// by the menu's key and the log's number that is one step down an index, where the log's
// other index made it read every log row the menu had.
QStringList approvalLogByMenu(const Dialect &)
{
    return {QStringLiteral(
        "CREATE INDEX LOGAPROVCARD_CARDAPIO ON LOGAPROVCARD (CDFILIAL, CDSERVFILI, DTMESCARD, NRLOGAPROVCARD)")};
}

} // namespace

const QList<Migration> &migrations()
{
    static const QList<Migration> all = {
        {1, QStringLiteral("core tables: operators, branches, sessions"), coreTables},
        {2, QStringLiteral("planning tables"), planningTables},
        {3, QStringLiteral("rights granted to a session"), sessionGrantTables},
        {4, QStringLiteral("observation entries in the approval log"), observationLogEntries},
        {5, QStringLiteral("failed logins by operator and peer"), loginFailureTables},
        {6, QStringLiteral("deadline reminders"), deadlineReminderTables},
        {7, QStringLiteral("report definitions stored on the server"), reportDefinitionTables},
        {8, QStringLiteral("change trail of the menus' items"), itemChangeTrail},
        {9, QStringLiteral("report queries: their own role, grants and branch filter"), reportAccessStatements},
        {10, QStringLiteral("delegations of branch approvals"), delegationTables},
        {11, QStringLiteral("secrets the servers share"), serverSecretTables},
        {12, QStringLiteral("report queries: the branch links of the day, delegated ones included"),
         reportBranchLinkStatements},
        {13, QStringLiteral("figures of each menu for the view over months"), monthFigureTables},
        {14, QStringLiteral("the board's figures of each branch's month"), boardFigureTables},
        {15, QStringLiteral("the approval log by menu"), approvalLogByMenu},
    };
    return all;
}

} // namespace server
