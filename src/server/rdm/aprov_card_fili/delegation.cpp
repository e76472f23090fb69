/*
 * Lets an operator hand their own branches to a substitute for a limited time, and lists and ends
 * such delegations. The session's operator acts on their own delegations, or on everyone's when
 * holding a separate right, and the handlers share the helpers that check this and look operators
 * up. A delegation is one DELEGACAO row with one DELEGFILIAL row per branch. Creation checks its
 * arguments first and then looks for overlaps and writes in one transaction; ending stamps the row
 * and keeps it, so that it still appears in the list.
 */
#include "server/rdm/aprov_card_fili/delegation.h"

#include "server/rdm/common/branch_access.h"
#include "server/rdm/common/packet_query.h"

#include "server/call/call_error.h"
#include "server/storage/delegation_schema.h"
#include "server/storage/storage.h"
#include "server/storage/transaction.h"
#include "wire/message.h"

#include <QSqlQuery>

namespace server::aprov_card_fili {

namespace {

using modules::field;
using wire::FieldType;

constexpr int MaxDays = 366; // a delegation covers at most a year

// For the texts shown to the operator; queries are given the QDate itself.
QString day(QDate d) { return d.toString(QStringLiteral("dd/MM/yyyy")); }

bool mayActForOthers(CallContext &ctx)
{
    return modules::operatorHoldsRight(ctx.storage, ctx.operatorCode, QLatin1String(kDelegateOthersRight));
}

// Only the operator's own delegations, unless the operator may handle everyone's.
void requireDelegatorOrRight(CallContext &ctx, const QString &delegator, const QString &what)
{
    // Compared without regard to case because the code is still as typed at this point. The right
    // is looked up only when the codes differ, so acting for oneself costs no query.
    if (delegator.compare(ctx.operatorCode, Qt::CaseInsensitive) != 0 && !mayActForOthers(ctx))
        throw CallError(wire::ErrForbidden,
                        QStringLiteral("O operador %1 não tem permissão para %2 delegações de outro operador (%3).")
                            .arg(ctx.operatorCode, what, delegator));
}

// The operator's code as stored, whatever the case it was typed in.
QString requireOperator(Storage &storage, const QString &code, const QString &role)
{
    // Should two codes differ only in case, the sort makes the same one win each time. The caller
    // goes on with the returned code, since the later comparisons and joins are exact.
    QSqlQuery q = storage.exec(QStringLiteral("SELECT CDOPERADOR FROM OPERADOR WHERE UPPER(CDOPERADOR) = UPPER(?)"
                                              " ORDER BY CDOPERADOR"),
                               {code});
    if (!q.next())
        throw CallError(wire::ErrBadArguments, QStringLiteral("%1 %2 não cadastrado.").arg(role, code));
    return q.value(0).toString();
}

// The delegator's own branches (FILIOPER): a delegation never hands on a delegated branch.
QStringList ownBranches(Storage &storage, const QString &operatorCode)
{
    // The code order here is also the order in which the branches of a "T" delegation are written.
    QSqlQuery q = storage.exec(QStringLiteral("SELECT CDFILIAL FROM FILIOPER WHERE CDOPERADOR = ? ORDER BY CDFILIAL"),
                               {operatorCode});
    QStringList out;
    while (q.next())
        out << q.value(0).toString();
    return out;
}

} // namespace

wire::Value GetDelegacoes(CallContext &ctx)
{
    // Holders of the right see every delegation; others see those they gave and those they
    // received.
    const bool everyone = mayActForOthers(ctx);
    // The two databases order the joined codes differently: SQLite sorts in an inner SELECT,
    // PostgreSQL inside the aggregate.
    const Dialect &d = ctx.storage.dialect();
    // one text of the branches per delegation, in code order
    const QString branches = d.isSqlite()
        ? QStringLiteral("(SELECT group_concat(CDFILIAL, ', ') FROM (SELECT CDFILIAL FROM DELEGFILIAL x"
                         " WHERE x.NRDELEGACAO = g.NRDELEGACAO ORDER BY CDFILIAL))")
        : QStringLiteral("(SELECT string_agg(x.CDFILIAL, ', ' ORDER BY x.CDFILIAL) FROM DELEGFILIAL x"
                         " WHERE x.NRDELEGACAO = g.NRDELEGACAO)");
    // The cases are tried in order, so one that was ended early reads 'Encerrada' even after its
    // last day has passed. Both limits are inclusive: on 10/05 a delegation from 01/05 to 10/05 is
    // still 'Em vigor', and on 11/05 it is 'Terminada'.
    const QString state = QStringLiteral("CASE WHEN g.DTENCERRAMENTO IS NOT NULL THEN 'Encerrada'"
                                         " WHEN g.DTFIM < %1 THEN 'Terminada' WHEN g.DTINICIO > %1 THEN 'Agendada'"
                                         " ELSE 'Em vigor' END")
                              .arg(d.today());
    QSqlQuery q = ctx.storage.exec(
        QStringLiteral(
            "SELECT g.NRDELEGACAO, g.CDOPERDELEG, od.NMOPERADOR, g.CDOPERSUBST, os.NMOPERADOR, g.DTINICIO, g.DTFIM,"
            " g.IDTODASFILIAIS, %1, g.DSMOTIVO, %2, g.CDOPERCRIA, g.DTCRIACAO, g.DTENCERRAMENTO, g.CDOPERENCERRA"
            " FROM DELEGACAO g JOIN OPERADOR od ON od.CDOPERADOR = g.CDOPERDELEG"
            " JOIN OPERADOR os ON os.CDOPERADOR = g.CDOPERSUBST"
            " WHERE ? = 'S' OR g.CDOPERDELEG = ? OR g.CDOPERSUBST = ?"
            " ORDER BY g.NRDELEGACAO DESC")
            .arg(branches, state),
        {everyone ? QStringLiteral("S") : QStringLiteral("N"), ctx.operatorCode, ctx.operatorCode});
    // The fields name the columns by position, which is how the two NMOPERADOR columns become
    // NMOPERDELEG and NMOPERSUBST. A column added to the SELECT needs its field at the same place.
    return modules::packetFromQuery(q,
                                    {field(QStringLiteral("NRDELEGACAO"), FieldType::Integer),
                                     field(QStringLiteral("CDOPERDELEG"), FieldType::String, 12),
                                     field(QStringLiteral("NMOPERDELEG"), FieldType::String, 40),
                                     field(QStringLiteral("CDOPERSUBST"), FieldType::String, 12),
                                     field(QStringLiteral("NMOPERSUBST"), FieldType::String, 40),
                                     field(QStringLiteral("DTINICIO"), FieldType::Date),
                                     field(QStringLiteral("DTFIM"), FieldType::Date),
                                     field(QStringLiteral("IDTODASFILIAIS"), FieldType::String, 1),
                                     field(QStringLiteral("DSFILIAIS"), FieldType::String, 4000),
                                     field(QStringLiteral("DSMOTIVO"), FieldType::String, 200),
                                     field(QStringLiteral("DSSITUACAO"), FieldType::String, 10),
                                     field(QStringLiteral("CDOPERCRIA"), FieldType::String, 12),
                                     field(QStringLiteral("DTCRIACAO"), FieldType::DateTime),
                                     field(QStringLiteral("DTENCERRAMENTO"), FieldType::DateTime),
                                     field(QStringLiteral("CDOPERENCERRA"), FieldType::String, 12)});
}

wire::Value GetFiliaisDelegaveis(CallContext &ctx, const QString &delegatorCode)
{
    // The right is checked before the operator is looked up, so a caller without it gets the same
    // refusal whether or not the code exists.
    requireDelegatorOrRight(ctx, delegatorCode.trimmed(), QStringLiteral("ver as filiais de"));
    const QString delegator = requireOperator(ctx.storage, delegatorCode.trimmed(), QStringLiteral("Operador"));
    // Reads FILIOPER, the same source CriaDelegacao checks against, so that a branch offered here
    // is one it accepts as the delegator's own.
    QSqlQuery q = ctx.storage.exec(QStringLiteral("SELECT f.CDFILIAL, f.NMFILIAL FROM FILIAL f"
                                                  " JOIN FILIOPER fo ON fo.CDFILIAL = f.CDFILIAL AND fo.CDOPERADOR = ?"
                                                  " ORDER BY f.CDFILIAL"),
                                   {delegator});
    return modules::packetFromQuery(q,
                                    {field(QStringLiteral("CDFILIAL"), FieldType::String, 4),
                                     field(QStringLiteral("NMFILIAL"), FieldType::String, 30)});
}

// Resolves both operators, checks the dates, the reason and the branches, and only then opens the
// transaction for the overlap test and the inserts. Returns the number of the new delegation.
wire::Value CriaDelegacao(CallContext &ctx, const QString &delegatorCode, const QString &substituteCode, QDate first,
                          QDate last, const QString &branchList, const QString &reasonText)
{
    const QString reason = reasonText.trimmed();
    requireDelegatorOrRight(ctx, delegatorCode.trimmed(), QStringLiteral("criar"));
    const QString delegator = requireOperator(ctx.storage, delegatorCode.trimmed(), QStringLiteral("Operador"));
    const QString substitute = requireOperator(ctx.storage, substituteCode.trimmed(), QStringLiteral("Substituto"));
    // Both codes are in their stored form by now, so the same operator typed in two different
    // cases is still recognised.
    if (substitute == delegator)
        throw CallError(wire::ErrBadArguments,
                        QStringLiteral("O substituto deve ser outro operador que não %1.").arg(delegator));
    // Starting today is allowed.
    if (first < QDate::currentDate())
        throw CallError(wire::ErrBadArguments,
                        QStringLiteral("A delegação não pode começar no passado (%1; hoje é %2).")
                            .arg(day(first), day(QDate::currentDate())));
    if (last < first)
        throw CallError(
            wire::ErrBadArguments,
            QStringLiteral("O último dia da delegação (%1) é anterior ao primeiro (%2).").arg(day(last), day(first)));
    // Both days count, so the length is daysTo plus one. From 01/01/2024 to 31/12/2024 daysTo is
    // 365, which makes 366 days and is accepted; one day more gives 366 and is refused.
    if (first.daysTo(last) >= MaxDays)
        throw CallError(wire::ErrBadArguments, QStringLiteral("A delegação cobre no máximo %1 dias.").arg(MaxDays));
    if (reason.isEmpty())
        throw CallError(wire::ErrBadArguments, QStringLiteral("Informe o motivo da delegação."));

    const rules::CodeList list = modules::parseBranchList(branchList);
    const QStringList own = ownBranches(ctx.storage, delegator);
    // "T" is turned into the delegator's branches as they are now, and each gets its own row
    // below; IDTODASFILIAIS records that the whole list was asked for.
    QStringList branches = list.all ? own : list.codes;
    // A branch named twice would otherwise be inserted twice for the same delegation.
    branches.removeDuplicates();
    // Reached with "T" when the delegator has no branches. The IN list and the VALUES list below
    // both need at least one entry.
    if (branches.isEmpty())
        throw CallError(wire::ErrBadArguments,
                        QStringLiteral("O operador %1 não tem filiais a delegar.").arg(delegator));
    // One branch that is not the delegator's own refuses the whole delegation, even if the
    // delegator holds it at present through someone else's.
    for (const QString &b : std::as_const(branches)) {
        if (!own.contains(b))
            throw CallError(wire::ErrForbidden,
                            QStringLiteral("A filial %1 não é do operador %2: só as próprias filiais são delegadas.")
                                .arg(b, delegator));
    }

    Transaction tx(ctx.storage);
    // The lock must come before the overlap query and lasts until the transaction ends. This mode
    // conflicts with itself, so a second creation waits for the first, while plain reads go on.
    if (!ctx.storage.dialect().isSqlite()) {
        // two creations at once must not both miss each other's overlap (SQLite serialises writers)
        ctx.storage.exec(QStringLiteral("LOCK TABLE DELEGACAO IN SHARE ROW EXCLUSIVE MODE"));
    }
    // The last day comes first because two periods overlap when the stored one starts by the new
    // last day and ends on or after the new first day. With 10/05 to 20/05 stored, 20/05 to 25/05
    // clashes and 21/05 to 25/05 does not. The substitute and delegator follow: another delegator
    // may give the same branch to the same substitute, but any other overlap counts, unless that
    // delegation was ended.
    QVariantList params{last, first, substitute, delegator};
    // The branch codes go last, as the IN list is the last group of placeholders.
    for (const QString &b : std::as_const(branches))
        params << b;
    // a branch goes to one substitute at a time; the same delegator twice is a repeat
    QSqlQuery clash = ctx.storage.exec(
        QStringLiteral("SELECT df.CDFILIAL, d.CDOPERSUBST, d.DTINICIO, d.DTFIM, d.NRDELEGACAO FROM DELEGACAO d"
                       " JOIN DELEGFILIAL df ON df.NRDELEGACAO = d.NRDELEGACAO"
                       " WHERE d.DTENCERRAMENTO IS NULL AND d.DTINICIO <= ? AND d.DTFIM >= ?"
                       " AND (d.CDOPERSUBST <> ? OR d.CDOPERDELEG = ?) AND df.CDFILIAL IN (%1)"
                       " ORDER BY df.CDFILIAL, d.DTINICIO")
            .arg(modules::placeholders(branches.size())),
        params);
    // Only the first clash is reported, by branch and then by start day.
    if (clash.next())
        throw CallError(wire::ErrBadArguments,
                        QStringLiteral("A filial %1 já está delegada a %2 de %3 a %4 (delegação %5).")
                            .arg(clash.value(0).toString(), clash.value(1).toString(), day(clash.value(2).toDate()),
                                 day(clash.value(3).toDate()))
                            .arg(clash.value(4).toLongLong()));
    clash.finish();
    // RETURNING hands back the number the database gave the row, which the branch rows need.
    QSqlQuery created = ctx.storage.exec(
        QStringLiteral(
            "INSERT INTO DELEGACAO (CDOPERDELEG, CDOPERSUBST, DTINICIO, DTFIM, IDTODASFILIAIS, DSMOTIVO, CDOPERCRIA,"
            " DTCRIACAO) VALUES (?, ?, ?, ?, ?, ?, ?, %1) RETURNING NRDELEGACAO")
            .arg(ctx.storage.dialect().now()),
        {delegator, substitute, first, last, list.all ? QStringLiteral("S") : QStringLiteral("N"), reason,
         ctx.operatorCode});
    // The returned row has to be fetched before its value can be read.
    created.next();
    const qlonglong number = created.value(0).toLongLong();
    // An INSERT with RETURNING that is still open counts as a write in progress, and SQLite would
    // refuse the commit.
    created.finish();
    QStringList tuples;
    QVariantList rows;
    // Builds one statement for all branches: three of them give "(?, ?), (?, ?), (?, ?)" and six
    // values, the number repeated before each code.
    for (const QString &b : std::as_const(branches)) {
        tuples << QStringLiteral("(?, ?)");
        rows << number << b;
    }
    ctx.storage.exec(QStringLiteral("INSERT INTO DELEGFILIAL (NRDELEGACAO, CDFILIAL) VALUES %1")
                         .arg(tuples.join(QStringLiteral(", "))),
                     rows);
    tx.commit();
    return number;
}

// Reads the delegation, checks who is asking and whether it is still running, then stamps the time
// and the operator who ended it. The branch rows are not touched.
wire::Value EncerraDelegacao(CallContext &ctx, qint64 number)
{
    Transaction tx(ctx.storage);
    // On PostgreSQL the row is locked as it is read, so two calls ending the same delegation go
    // one after the other instead of both finding it open.
    QSqlQuery q =
        ctx.storage.exec(QStringLiteral("SELECT CDOPERDELEG, CDOPERSUBST, DTFIM, DTENCERRAMENTO FROM DELEGACAO"
                                        " WHERE NRDELEGACAO = ?%1")
                             .arg(ctx.storage.dialect().isSqlite() ? QString() : QStringLiteral(" FOR UPDATE")),
                         {number});
    if (!q.next())
        throw CallError(wire::ErrBadArguments, QStringLiteral("Delegação %1 não encontrada.").arg(number));
    // The values are copied out because the query is finished before the checks and the update.
    const QString delegator = q.value(0).toString();
    const QString substitute = q.value(1).toString();
    const QDate last = q.value(2).toDate();
    const bool ended = !q.isNull(3);
    q.finish();
    // the substitute may hand it back too
    if (ctx.operatorCode != substitute)
        requireDelegatorOrRight(ctx, delegator, QStringLiteral("encerrar"));
    // Ending it twice is refused, which keeps the first stamp of time and operator.
    if (ended)
        throw CallError(wire::ErrBadArguments, QStringLiteral("A delegação %1 já foi encerrada.").arg(number));
    // On its last day a delegation can still be ended; from the next day on it is over by itself.
    if (last < QDate::currentDate())
        throw CallError(wire::ErrBadArguments,
                        QStringLiteral("A delegação %1 já terminou em %2.").arg(number).arg(day(last)));
    ctx.storage.exec(QStringLiteral("UPDATE DELEGACAO SET DTENCERRAMENTO = %1, CDOPERENCERRA = ? WHERE NRDELEGACAO = ?")
                         .arg(ctx.storage.dialect().now()),
                     {ctx.operatorCode, number});
    tx.commit();
    return wire::Value();
}

} // namespace server::aprov_card_fili
