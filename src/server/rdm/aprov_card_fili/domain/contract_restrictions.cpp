/*
 * Counts, for each contract restriction of a service, the days of a month's menu that carry its
 * product or category, and compares the count with the limit. The counting subquery is shared: one
 * path runs it for a single menu and returns every restriction with its verdict, the other embeds
 * it in a SELECT that judges many menus at once. The comparison by kind stands twice, in C++ and
 * in SQL, so a change to one has to be made in the other.
 */
#include "server/rdm/aprov_card_fili/domain/contract_restrictions.h"

#include "server/storage/storage.h"

namespace server::modules {

namespace {

// The days of the month on which restriction r is planned in its service's menu of month.
QString plannedDays(const QString &month)
{
    // DISTINCT makes a day count once however many of its items match: matches on the 3rd, the 3rd
    // and the 9th give 2. month goes in as SQL text, a column name or a ? placeholder, and the
    // enclosing query must call RESTRCONTR r.
    return QStringLiteral(
               "(SELECT COUNT(DISTINCT i.DTCARDAPIO) FROM ITEMCARD i JOIN PRODUTO ip ON ip.CDPRODUTO = i.CDPRODUTO"
               " WHERE i.CDFILIAL = r.CDFILIAL AND i.CDSERVFILI = r.CDSERVFILI AND i.DTMESCARD = %1"
               " AND (i.CDPRODUTO = r.CDPRODUTO OR ip.CDCATEPROD = r.CDCATEPROD))")
        .arg(month);
}

} // namespace

QString brokenRestrictionsOf(const QString &menus)
{
    // The inner SELECT names the count QTDIAS so that the CASE can use it three times. Its inner
    // join drops menus whose service has no restrictions: a caller must read a missing row as none
    // broken.
    return QStringLiteral("SELECT d.CDFILIAL, d.CDSERVFILI, d.DTMESCARD,"
                          " SUM(CASE WHEN (d.IDTIPORESTR = 'A' AND d.QTDIAS > d.QTLIMITE)"
                          " OR (d.IDTIPORESTR = 'O' AND d.QTDIAS < d.QTLIMITE)"
                          " OR (d.IDTIPORESTR = 'P' AND d.QTDIAS > 0) THEN 1 ELSE 0 END) AS QTRESTRINFR"
                          " FROM (SELECT m.CDFILIAL, m.CDSERVFILI, m.DTMESCARD, r.IDTIPORESTR, r.QTLIMITE, %2 AS QTDIAS"
                          "  FROM %1 m JOIN RESTRCONTR r ON r.CDFILIAL = m.CDFILIAL AND r.CDSERVFILI = m.CDSERVFILI) d"
                          " GROUP BY d.CDFILIAL, d.CDSERVFILI, d.DTMESCARD")
        .arg(menus, plannedDays(QStringLiteral("m.DTMESCARD")));
}

QList<RestrictionJudgement> judgeRestrictions(Storage &storage, const QString &branch, const QString &service,
                                              QDate month)
{
    // The month is matched by its first day, so any day of it will do: 17 May becomes 1 May.
    const QDate first(month.year(), month.month(), 1);
    // The placeholder of the count stands in the select list, ahead of those in the WHERE, so the
    // month is bound first.
    QSqlQuery &q = storage.execCached(
        QStringLiteral("SELECT r.NRRESTRCONTR, r.DSRESTRCONTR, r.IDTIPORESTR, r.CDCATEPROD, c.NMCATEPROD, r.CDPRODUTO,"
                       " p.NMPRODUTO, r.QTLIMITE,"
                       " %1 AS QTDIAS"
                       " FROM RESTRCONTR r"
                       " LEFT JOIN CATEPROD c ON c.CDCATEPROD = r.CDCATEPROD"
                       " LEFT JOIN PRODUTO p ON p.CDPRODUTO = r.CDPRODUTO"
                       " WHERE r.CDFILIAL = ? AND r.CDSERVFILI = ?"
                       " ORDER BY r.NRRESTRCONTR")
            .arg(plannedDays(QStringLiteral("?"))),
        {first, branch, service});
    QList<RestrictionJudgement> out;
    while (q.next()) {
        RestrictionJudgement j;
        j.number = q.value(0).toLongLong();
        j.description = q.value(1).toString();
        j.kind = q.value(2).toString();
        j.category = q.value(3).toString();
        j.categoryName = q.value(4).toString();
        j.product = q.value(5).toString();
        j.productName = q.value(6).toString();
        j.limit = q.value(7).toInt();
        j.plannedDays = q.value(8).toInt();
        // With a limit of 2, three planned days break A and not O, one day breaks O and not A, and
        // two days break neither.
        if (j.kind == QLatin1String("A"))
            j.broken = j.plannedDays > j.limit;
        else if (j.kind == QLatin1String("O"))
            j.broken = j.plannedDays < j.limit;
        else
            j.broken = j.plannedDays > 0;
        out << j;
    }
    q.finish();
    return out;
}

bool menuBreaksRestrictions(Storage &storage, const QString &branch, const QString &service, QDate month)
{
    // A service without restrictions gives an empty list, and so false.
    const QList<RestrictionJudgement> all = judgeRestrictions(storage, branch, service, month);
    return std::any_of(all.begin(), all.end(), [](const RestrictionJudgement &j) { return j.broken; });
}

} // namespace server::modules
