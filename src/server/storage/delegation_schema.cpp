/*
 * Builds the SQL that lets one operator approve for another over a span of days. One function
 * gives the query pairing branches with the operators who may act for them; the other gives the
 * migration's statements, whose order matters: DELEGACAO comes before DELEGFILIAL, which
 * references it, and both come before the view that wraps the query with the database's current
 * day.
 */
#include "server/storage/delegation_schema.h"

#include "server/storage/planning_schema.h"

namespace server {

QString branchesOnDay(const QString &day, const QString &schema)
{
    const QString in = schema.isEmpty() ? QString() : schema + QLatin1Char('.');
    // The join to fd needs the delegator's own FILIOPER row: a delegated branch drops out once the
    // delegator loses it, and cannot be delegated onwards. BETWEEN includes both ends, so 4 to 8
    // March covers five days. day appears once, so a "?" takes one bound value.
    return QStringLiteral("SELECT CDFILIAL, CDOPERADOR FROM %2FILIOPER"
                          " UNION ALL SELECT df.CDFILIAL, d.CDOPERSUBST FROM %2DELEGACAO d"
                          " JOIN %2DELEGFILIAL df ON df.NRDELEGACAO = d.NRDELEGACAO"
                          " JOIN %2FILIOPER fd ON fd.CDFILIAL = df.CDFILIAL AND fd.CDOPERADOR = d.CDOPERDELEG"
                          " WHERE d.DTENCERRAMENTO IS NULL AND %1 BETWEEN d.DTINICIO AND d.DTFIM")
        .arg(day, in);
}

QStringList delegationTables(const Dialect &d)
{
    QStringList s;
    // DTENCERRAMENTO: ended early (or given up before it began); from then on nothing of it holds
    s << QStringLiteral("CREATE TABLE DELEGACAO ("
                        " NRDELEGACAO %1,"
                        " CDOPERDELEG varchar(12) NOT NULL REFERENCES OPERADOR (CDOPERADOR) ON DELETE CASCADE,"
                        " CDOPERSUBST varchar(12) NOT NULL REFERENCES OPERADOR (CDOPERADOR) ON DELETE CASCADE,"
                        " DTINICIO %2 NOT NULL,"
                        " DTFIM %2 NOT NULL,"
                        " IDTODASFILIAIS char(1) NOT NULL DEFAULT 'N' CHECK (IDTODASFILIAIS IN ('S', 'N')),"
                        " DSMOTIVO varchar(200) NOT NULL,"
                        " CDOPERCRIA varchar(12) NOT NULL,"
                        " DTCRIACAO %3 NOT NULL,"
                        " DTENCERRAMENTO %3,"
                        " CDOPERENCERRA varchar(12),"
                        " CHECK (DTFIM >= DTINICIO),"
                        " CHECK (CDOPERDELEG <> CDOPERSUBST),"
                        " CHECK ((DTENCERRAMENTO IS NULL) = (CDOPERENCERRA IS NULL))%4%5%6%7)")
             .arg(d.serialKey(), d.date(), d.timestamp(), dateCheck(d, QStringLiteral("DTINICIO")),
                  dateCheck(d, QStringLiteral("DTFIM")), timestampCheck(d, QStringLiteral("DTCRIACAO")),
                  timestampCheck(d, QStringLiteral("DTENCERRAMENTO")));
    // The operator comes first and DTFIM second, so a search for one operator's delegations can
    // skip those already past.
    s << QStringLiteral("CREATE INDEX DELEGACAO_SUBSTITUTO ON DELEGACAO (CDOPERSUBST, DTFIM)");
    s << QStringLiteral("CREATE INDEX DELEGACAO_DELEGANTE ON DELEGACAO (CDOPERDELEG, DTFIM)");
    s << QStringLiteral("CREATE TABLE DELEGFILIAL ("
                        " NRDELEGACAO %1 NOT NULL REFERENCES DELEGACAO (NRDELEGACAO) ON DELETE CASCADE,"
                        " CDFILIAL varchar(4) NOT NULL REFERENCES FILIAL (CDFILIAL) ON DELETE CASCADE,"
                        " PRIMARY KEY (NRDELEGACAO, CDFILIAL))")
             .arg(d.bigint());
    // The primary key starts with NRDELEGACAO and does not help a search by branch, such as the
    // cascade from FILIAL.
    s << QStringLiteral("CREATE INDEX DELEGFILIAL_FILIAL ON DELEGFILIAL (CDFILIAL)");
    s << QStringLiteral("CREATE VIEW FILIOPERVIGENTE AS ") + branchesOnDay(d.today());
    // Nullable and without a default, so the entries already in the log stay valid with a null
    // here.
    s << QStringLiteral("ALTER TABLE LOGAPROVCARD ADD COLUMN CDOPEREMNOME varchar(12)");
    s << QStringLiteral("INSERT INTO DIREITO (CDDIREITO, DSDIREITO) VALUES ('%1',"
                        " 'Criar e encerrar delegações de aprovação de cardápios de outros operadores')")
             .arg(QLatin1String(kDelegateOthersRight));
    return s;
}

} // namespace server
