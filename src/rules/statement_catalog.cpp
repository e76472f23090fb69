/*
 * Holds the screens' statements in one constant list and finds them by key or by their default
 * text. A statement carries its parameters' kinds and limits next to its SQL, so a change to a
 * parameter in the text must be matched in that list and in each dialect's text. The list is built
 * at the first call and lives until the program ends, which is why the lookups can hand out plain
 * pointers.
 */
#include "rules/statement_catalog.h"

namespace rules {

namespace {

using Kind = StatementParam::Kind;

// Shared by the statements that restrict or count by the operator's linked branches, so that the
// name and limit stay the same in each.
const StatementParam OperatorParam{QStringLiteral("P_CDOPERADOR"), Kind::Operator, 12};
// a branch list is "T" or up to a few hundred codes
constexpr int BranchListLength = 4000;

} // namespace

// The list is a function-local static: it is built once, even when several threads call first, and
// is not changed afterwards.
const QList<Statement> &statementCatalog()
{
    // These shared lines are joined into all three dialect texts of PLA07600.qryServico, so an
    // edit here changes each of them. They stand before the list because its initializer reads
    // them.
    static const QString ServicoActive = QStringLiteral(" WHERE (IDSERVATIV = 'S')");
    static const QStringList ServicoTail = {
        QStringLiteral("   AND (IDCARDDESCENTR = 'S')"),
        QStringLiteral(
            "   AND EXISTS (SELECT 1 FROM FILIOPER F WHERE F.CDFILIAL = S.CDFILIAL AND F.CDOPERADOR = :P_CDOPERADOR)"),
        QStringLiteral("ORDER BY CDFILIAL, CDSERVFILI")};
    // The branch test looks for CDFILIAL inside the list text: in "_0001_0002_", 0002 is found at
    // position 7, so the row is kept. The delimiters matter, since in "00010002" the code 1000
    // would match across two codes. "T" contains no branch code and needs its own test. The
    // InterBase texts pass the parameter through PARAM(...) once and then refer to its column,
    // instead of repeating the parameter. Statements that compare with "=" take a single code, not
    // a delimited list.
    static const QList<Statement> all = {
        {QStringLiteral("PLA07600.qryServico"),
         QStringList{QStringLiteral("SELECT CDFILIAL, CDSERVFILI, NMSERVICO, (CDFILIAL || CDSERVFILI) AS CDSERVICO"),
                     QStringLiteral("  FROM SERVICO S"), ServicoActive,
                     QStringLiteral("   AND ((INSTR(:P_CDFILIAL, CDFILIAL) > 0) or (:P_CDFILIAL = 'T'))")}
             + ServicoTail,
         {{QStringLiteral("P_CDFILIAL"), Kind::Branches, BranchListLength}, OperatorParam},
         // the other dialects differ in the branch test and the concatenation only
         {{SqlDialect::MSSQL,
           QStringList{QStringLiteral("SELECT CDFILIAL, CDSERVFILI, NMSERVICO, (CDFILIAL + CDSERVFILI) AS CDSERVICO"),
                       QStringLiteral("  FROM SERVICO S"), ServicoActive,
                       QStringLiteral("   AND ((CHARINDEX(CDFILIAL, :P_CDFILIAL) > 0) or (:P_CDFILIAL = 'T'))")}
               + ServicoTail},
          {SqlDialect::InterBase,
           QStringList{QStringLiteral("SELECT CDFILIAL, CDSERVFILI, NMSERVICO, (CDFILIAL || CDSERVFILI) AS CDSERVICO"),
                       QStringLiteral("  FROM SERVICO S,"), QStringLiteral("       PARAM(:P_CDFILIAL) P_CDFILIAL"),
                       ServicoActive,
                       QStringLiteral("   AND ((INSTR(P_CDFILIAL.PARAM, CDFILIAL) > 0) or (P_CDFILIAL.PARAM = 'T'))")}
               + ServicoTail}}},
        {QStringLiteral("PLA07600.qryParamGeral"),
         {QStringLiteral("SELECT IDUTCARDPADR"), QStringLiteral("FROM   PARAMGERAL"),
          QStringLiteral("WHERE  CDPARGERAL = '0001' ")},
         {},
         {}},
        {QStringLiteral("PLA07610.qryFilial"),
         {QStringLiteral("SELECT   CDFILIAL, NMFILIAL"), QStringLiteral("FROM     FILIAL F"),
          QStringLiteral(" WHERE EXISTS (SELECT 1 FROM FILIOPER O WHERE O.CDFILIAL = F.CDFILIAL AND "
                         "O.CDOPERADOR = :P_CDOPERADOR)"),
          QStringLiteral("ORDER BY CDFILIAL")},
         {OperatorParam},
         {}},
        {QStringLiteral("PLA07610.qryServico"),
         {QStringLiteral("SELECT   CDSERVFILI, NMSERVICO, CDFILIAL || CDSERVFILI CDSERVICO"),
          QStringLiteral("FROM     SERVICO"), QStringLiteral("WHERE    CDFILIAL = :P_CDFILIAL AND"),
          QStringLiteral("         IDSERVATIV = 'S' AND"), QStringLiteral("         IDCARDDESCENTR = 'S'"),
          QStringLiteral("ORDER BY CDSERVFILI")},
         {{QStringLiteral("P_CDFILIAL"), Kind::Branches, 4}},
         {{SqlDialect::MSSQL,
           {QStringLiteral("SELECT   CDSERVFILI, NMSERVICO, CDFILIAL + CDSERVFILI CDSERVICO"),
            QStringLiteral("FROM     SERVICO"), QStringLiteral("WHERE    CDFILIAL = :P_CDFILIAL AND"),
            QStringLiteral("         IDSERVATIV = 'S' AND"), QStringLiteral("         IDCARDDESCENTR = 'S'"),
            QStringLiteral("ORDER BY CDSERVFILI")}}}},
        {QStringLiteral("PLA07620.qryFilial"),
         {QStringLiteral("SELECT CDFILIAL, NMFILIAL"), QStringLiteral("FROM FILIAL"), QStringLiteral("WHERE"),
          QStringLiteral("     ((:CDFILIAL = 'T') OR (CDFILIAL = :CDFILIAL))"), QStringLiteral("ORDER BY CDFILIAL")},
         {{QStringLiteral("CDFILIAL"), Kind::Headquarters, 4}},
         {{SqlDialect::InterBase,
           {QStringLiteral("SELECT CDFILIAL, NMFILIAL"), QStringLiteral("FROM FILIAL,"),
            QStringLiteral("     PARAM(:CDFILIAL) P"), QStringLiteral("WHERE"),
            QStringLiteral("     ((P.PARAM = 'T') OR (CDFILIAL = P.PARAM))"), QStringLiteral("ORDER BY CDFILIAL"),
            QStringLiteral(" ")}}}},
        {QStringLiteral("host.qryValidaFilial"),
         {QStringLiteral("SELECT F.NMFILIAL,"), QStringLiteral("       (SELECT COUNT(*) FROM FILIOPER O"),
          QStringLiteral("         WHERE O.CDFILIAL = F.CDFILIAL AND O.CDOPERADOR = :P_CDOPERADOR) AS NRACESSO"),
          QStringLiteral("  FROM FILIAL F"), QStringLiteral(" WHERE F.CDFILIAL = :P_CDFILIAL")},
         {{QStringLiteral("P_CDFILIAL"), Kind::Branches, 4}, OperatorParam},
         {}},
    };
    return all;
}

// A linear search, exact and case-sensitive. The pointer refers into the static list: it stays
// valid and must not be deleted.
const Statement *findStatement(const QString &key)
{
    for (const Statement &s : statementCatalog())
        if (s.key == key)
            return &s;
    return nullptr;
}

// Compares the default text only, so a dialect's text is not found. The match covers line breaks
// and blanks, even the trailing blank in PLA07600.qryParamGeral; a caller must hold exactly the
// joined lines. Were two statements to share a text, the first would be returned.
const Statement *statementWithText(const QString &text)
{
    for (const Statement &s : statementCatalog())
        if (s.text() == text)
            return &s;
    return nullptr;
}

} // namespace rules
