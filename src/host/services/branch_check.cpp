/*
 * Pads the typed branch code, looks it up together with the operator in one query, and returns the
 * branch name.
 */
#include "branch_check.h"

#include "helpers.h"
#include "operation.h"

#include "host/db/adoib_query.h"

namespace host {

QString ValidaFilial(const QString &code, const QString &operador, bool)
{
    // The code is padded before the query, so "7" is searched for, and named in the messages, as
    // "0007".
    const QString branch = Ajusta(code, 4);
    if (branch.isEmpty())
        return {};
    TADOIBQuery q;
    q.setObjectName(QStringLiteral("qryValidaFilial"));
    q.setStatement(QStringLiteral("host.qryValidaFilial"));
    q.ParamByName(QStringLiteral("P_CDFILIAL")).setAsString(branch);
    q.ParamByName(QStringLiteral("P_CDOPERADOR")).setAsString(operador);
    q.Open();
    // MensErro ends the operation here, so the field reads below always have a row. An NRACESSO
    // that is blank or not a number also counts as 0, no access.
    if (q.isEmpty())
        MensErro(QStringLiteral("Filial %1 não cadastrada.").arg(branch), true);
    if (q.fieldByName(QStringLiteral("NRACESSO"))->asString().toInt() == 0)
        MensErro(QStringLiteral("O operador %1 não tem acesso à filial %2.").arg(operador, branch), true);
    return q.fieldByName(QStringLiteral("NMFILIAL"))->asString();
}

} // namespace host
