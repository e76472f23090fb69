#include "server/storage/report_access.h"

#include "server/storage/delegation_schema.h"

namespace server {

const QList<ReportTable> &reportTables()
{
    // A migration that recreates one of these tables grants and filters it again.
    static const QList<ReportTable> all = {
        {QStringLiteral("PARAMGERAL"), {}, false},
        {QStringLiteral("FILIAL"), {}, false}, // codes and names: the headquarters a mail goes to
        {QStringLiteral("OPERADOR"), {QStringLiteral("CDOPERADOR"), QStringLiteral("NMOPERADOR")}, false},
        {QStringLiteral("GRUPFILI"), {}, false},
        {QStringLiteral("GRUPOPER"), {}, false},
        {QStringLiteral("DIREITO"), {}, false},
        {QStringLiteral("TIPOCUSTO"), {}, false},
        {QStringLiteral("CATEPROD"), {}, false},
        {QStringLiteral("PRODUTO"), {}, false},
        {QStringLiteral("CUSTPROD"), {}, false},
        {QStringLiteral("FILIOPER"), {}, true},
        {QStringLiteral("FILIGRUP"), {}, true},
        {QStringLiteral("SERVICO"), {}, true},
        {QStringLiteral("PARAMPLANEJA"), {}, true},
        {QStringLiteral("METACUSTO"), {}, true},
        {QStringLiteral("CARDMES"), {}, true},
        {QStringLiteral("ITEMCARD"), {}, true},
        {QStringLiteral("HISTITEMCARD"), {}, true},
        {QStringLiteral("RESTRCONTR"), {}, true},
        {QStringLiteral("CUSTCONSPLAN"), {}, true},
        {QStringLiteral("LOGAPROVCARD"), {}, true},
        {QStringLiteral("DESTMATRIZ"), {}, true},
        {QStringLiteral("EMAILMATRIZ"), {}, true},
        {QStringLiteral("EMAILDEST"), {}, true},
    };
    return all;
}

const QStringList &reportFunctions()
{
    // pure functions of their arguments; no load_extension, fts3_tokenizer, randomblob,
    // zeroblob, sqlite_* or other function that reaches outside the row
    static const QStringList all = {
        QStringLiteral("abs"),          QStringLiteral("avg"),        QStringLiteral("char"),
        QStringLiteral("coalesce"),     QStringLiteral("count"),      QStringLiteral("cume_dist"),
        QStringLiteral("date"),         QStringLiteral("datetime"),   QStringLiteral("dense_rank"),
        QStringLiteral("first_value"),  QStringLiteral("format"),     QStringLiteral("glob"),
        QStringLiteral("group_concat"), QStringLiteral("ifnull"),     QStringLiteral("iif"),
        QStringLiteral("instr"),        QStringLiteral("julianday"),  QStringLiteral("lag"),
        QStringLiteral("last_value"),   QStringLiteral("lead"),       QStringLiteral("length"),
        QStringLiteral("like"),         QStringLiteral("lower"),      QStringLiteral("ltrim"),
        QStringLiteral("max"),          QStringLiteral("min"),        QStringLiteral("nth_value"),
        QStringLiteral("ntile"),        QStringLiteral("nullif"),     QStringLiteral("percent_rank"),
        QStringLiteral("printf"),       QStringLiteral("rank"),       QStringLiteral("replace"),
        QStringLiteral("round"),        QStringLiteral("row_number"), QStringLiteral("rtrim"),
        QStringLiteral("strftime"),     QStringLiteral("substr"),     QStringLiteral("substring"),
        QStringLiteral("sum"),          QStringLiteral("time"),       QStringLiteral("total"),
        QStringLiteral("trim"),         QStringLiteral("typeof"),     QStringLiteral("unicode"),
        QStringLiteral("upper"),
    };
    return all;
}

QStringList reportAccessStatements(const Dialect &d)
{
    QStringList s;
    s << QStringLiteral("INSERT INTO DIREITO (CDDIREITO, DSDIREITO) VALUES"
                        " ('%1', 'Emitir relatórios de definições gravadas no servidor')")
             .arg(QLatin1String(RunStoredReportRight));
    if (d.isSqlite())
        return s;

    const QString branchTable = QLatin1String(ReportBranchTable);
    // the backend's process id: a report connection cannot present another's
    s << QStringLiteral("CREATE TABLE %1 ("
                        " NRPROCESSO integer NOT NULL,"
                        " CDFILIAL varchar(4) NOT NULL,"
                        " PRIMARY KEY (NRPROCESSO, CDFILIAL))")
             .arg(branchTable);
    // each report backend sees its own list alone
    s << QStringLiteral("ALTER TABLE %1 ENABLE ROW LEVEL SECURITY").arg(branchTable);
    s << QStringLiteral("CREATE POLICY every_row ON %1 USING (true)").arg(branchTable);
    QStringList grants;
    grants << QStringLiteral("EXECUTE format('GRANT SELECT ON %1 TO %I', r);").arg(branchTable);
    grants << QStringLiteral("EXECUTE format('CREATE POLICY own_rows ON %1 AS RESTRICTIVE FOR SELECT TO %I"
                             " USING (NRPROCESSO = pg_backend_pid())', r);")
                  .arg(branchTable);
    for (const ReportTable &t : reportTables()) {
        grants << QStringLiteral("EXECUTE format('GRANT SELECT %1 ON %2 TO %I', r);")
                      .arg(t.columns.isEmpty() ? QString()
                                               : QStringLiteral("(%1)").arg(t.columns.join(QStringLiteral(", "))),
                           t.name);
        if (!t.byBranch)
            continue;
        s << QStringLiteral("ALTER TABLE %1 ENABLE ROW LEVEL SECURITY").arg(t.name);
        s << QStringLiteral("CREATE POLICY every_row ON %1 USING (true)").arg(t.name);
        grants << QStringLiteral(
                      "EXECUTE format('CREATE POLICY report_branches ON %1 AS RESTRICTIVE FOR SELECT TO %I"
                      " USING (CDFILIAL IN (SELECT F.CDFILIAL FROM %2 F WHERE F.NRPROCESSO = pg_backend_pid()))', r);")
                      .arg(t.name, branchTable);
    }
    // A role that can log in and nothing more: no superuser, no bypass of row security, no
    // membership (NOINHERIT, and none granted), no password here (an administrator sets one
    // for reports/database_password where the server does not log in by trust or peer).
    s << QStringLiteral(
             "DO $do$\n"
             "DECLARE r name := %1;\n"
             "BEGIN\n"
             "  IF EXISTS (SELECT 1 FROM pg_roles WHERE rolname = r AND (rolsuper OR rolbypassrls OR rolcreaterole)) THEN\n"
             "    RAISE EXCEPTION 'role % exists with more than the right to log in', r;\n"
             "  END IF;\n"
             "  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = r) THEN\n"
             "    EXECUTE format('CREATE ROLE %I LOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE NOINHERIT NOREPLICATION NOBYPASSRLS', r);\n"
             "  END IF;\n"
             "  EXECUTE format('GRANT CONNECT ON DATABASE %I TO %I', current_database(), r);\n"
             // large objects are written by any role, even in a read-only transaction; this
             // database keeps none, and only a superuser may take those functions away
             "  IF (SELECT rolsuper FROM pg_roles WHERE rolname = current_user) THEN\n"
             "    REVOKE EXECUTE ON FUNCTION lo_create(oid), lo_creat(integer), lo_from_bytea(oid, bytea), lo_import(text),\n"
             "      lo_import(text, oid), lo_put(oid, bigint, bytea), lo_open(oid, integer) FROM PUBLIC;\n"
             "  END IF;\n"
             "  EXECUTE format('GRANT USAGE ON SCHEMA %I TO %I', current_schema(), r);\n"
             "  %2\n"
             "END\n"
             "$do$")
             .arg(QLatin1String(ReportRoleNameSql), grants.join(QStringLiteral("\n  ")));
    return s;
}

QString reportBranchLinks(const Dialect &d, const QString &schema, const QString &filter)
{
    return QStringLiteral("SELECT DISTINCT CDFILIAL, CDOPERADOR FROM (%1) links WHERE %2")
        .arg(branchesOnDay(d.today(), schema), filter);
}

QStringList reportBranchLinkStatements(const Dialect &d)
{
    if (d.isSqlite())
        return {}; // the connection's temporary view (report_connection.cpp)
    // The view runs with its owner's rights, which see every row: it keeps the backend's own
    // branches itself, behind a barrier that no condition of the query is pushed through.
    const QString links = reportBranchLinks(
        d, QString(),
        QStringLiteral("CDFILIAL IN (SELECT F.CDFILIAL FROM %1 F WHERE F.NRPROCESSO = pg_backend_pid())")
            .arg(QLatin1String(ReportBranchTable)));
    return {QStringLiteral("DO $do$\n"
                           "DECLARE r name := %1; s name := %2;\n"
                           "BEGIN\n"
                           "  EXECUTE format('CREATE SCHEMA %I', s);\n"
                           "  EXECUTE format('CREATE VIEW %I.FILIOPER WITH (security_barrier) AS %3', s);\n"
                           "  EXECUTE format('GRANT USAGE ON SCHEMA %I TO %I', s, r);\n"
                           "  EXECUTE format('GRANT SELECT ON %I.FILIOPER TO %I', s, r);\n"
                           "END\n"
                           "$do$")
                .arg(QLatin1String(ReportRoleNameSql), QLatin1String(ReportSchemaNameSql),
                     QString(links).replace(QLatin1Char('\''), QStringLiteral("''")))};
}

} // namespace server
