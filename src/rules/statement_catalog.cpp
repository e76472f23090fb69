#include "rules/statement_catalog.h"

namespace rules {

namespace {

using Kind = StatementParam::Kind;

const StatementParam OperatorParam{QStringLiteral("P_CDOPERADOR"), Kind::Operator, 12};
// a branch list is "T" or up to a few hundred codes
constexpr int BranchListLength = 4000;

} // namespace

const QList<Statement> &statementCatalog()
{
    static const QList<Statement> all = {
        {QStringLiteral("PLA07600.qryServico"),
         {QStringLiteral("SELECT CDFILIAL, CDSERVFILI, NMSERVICO, (CDFILIAL || CDSERVFILI) AS CDSERVICO"),
          QStringLiteral("  FROM SERVICO S"), QStringLiteral(" WHERE (IDSERVATIV = 'S')"),
          QStringLiteral("   AND ((INSTR(:P_CDFILIAL, CDFILIAL) > 0) or (:P_CDFILIAL = 'T'))"),
          QStringLiteral("   AND (IDCARDDESCENTR = 'S')"),
          QStringLiteral("   AND EXISTS (SELECT 1 FROM FILIOPERVIGENTE F WHERE F.CDFILIAL = S.CDFILIAL AND F.CDOPERADOR = :P_CDOPERADOR)"),
          QStringLiteral("ORDER BY CDFILIAL, CDSERVFILI")},
         {{QStringLiteral("P_CDFILIAL"), Kind::Branches, BranchListLength}, OperatorParam}},
        {QStringLiteral("PLA07600.qryParamGeral"),
         {QStringLiteral("SELECT IDUTCARDPADR"), QStringLiteral("FROM   PARAMGERAL"),
          QStringLiteral("WHERE  CDPARGERAL = '0001' ")},
         {}},
        {QStringLiteral("PLA07610.qryFilial"),
         {QStringLiteral("SELECT   CDFILIAL, NMFILIAL"), QStringLiteral("FROM     FILIAL F"),
          QStringLiteral(" WHERE EXISTS (SELECT 1 FROM FILIOPERVIGENTE O WHERE O.CDFILIAL = F.CDFILIAL AND "
                         "O.CDOPERADOR = :P_CDOPERADOR)"),
          QStringLiteral("ORDER BY CDFILIAL")},
         {OperatorParam}},
        {QStringLiteral("PLA07610.qryServico"),
         {QStringLiteral("SELECT   CDSERVFILI, NMSERVICO, CDFILIAL || CDSERVFILI CDSERVICO"),
          QStringLiteral("FROM     SERVICO"), QStringLiteral("WHERE    CDFILIAL = :P_CDFILIAL AND"),
          QStringLiteral("         IDSERVATIV = 'S' AND"), QStringLiteral("         IDCARDDESCENTR = 'S'"),
          QStringLiteral("ORDER BY CDSERVFILI")},
         {{QStringLiteral("P_CDFILIAL"), Kind::Branches, 4}}},
        {QStringLiteral("PLA07620.qryFilial"),
         {QStringLiteral("SELECT CDFILIAL, NMFILIAL"), QStringLiteral("FROM FILIAL"), QStringLiteral("WHERE"),
          QStringLiteral("     ((:CDFILIAL = 'T') OR (CDFILIAL = :CDFILIAL))"), QStringLiteral("ORDER BY CDFILIAL")},
         {{QStringLiteral("CDFILIAL"), Kind::Headquarters, 4}}},
        {QStringLiteral("host.qryValidaFilial"),
         {QStringLiteral("SELECT F.NMFILIAL,"), QStringLiteral("       (SELECT COUNT(*) FROM FILIOPERVIGENTE O"),
          QStringLiteral("         WHERE O.CDFILIAL = F.CDFILIAL AND O.CDOPERADOR = :P_CDOPERADOR) AS NRACESSO"),
          QStringLiteral("  FROM FILIAL F"), QStringLiteral(" WHERE F.CDFILIAL = :P_CDFILIAL")},
         {{QStringLiteral("P_CDFILIAL"), Kind::Branches, 4}, OperatorParam}},
    };
    return all;
}

const Statement *findStatement(const QString &key)
{
    for (const Statement &s : statementCatalog())
        if (s.key == key)
            return &s;
    return nullptr;
}

const Statement *statementWithText(const QString &text)
{
    for (const Statement &s : statementCatalog())
        if (s.text() == text)
            return &s;
    return nullptr;
}

} // namespace rules
