/*
 * Counts menus per month for a group's branches and an operator, with CARDMESIND as the store of
 * each menu's judgements. monthFigures reads the counts joined with that table; when a menu has no
 * row there, fillMonthFigures finds the branches concerned and fillBranches inserts the rows in
 * batches, after which the counts are read again. The reading and the search for missing rows use
 * the same Scope, so both look at the same menus.
 */
#include "server/web/months_query.h"

#include "server/rdm/aprov_card_fili/domain/contract_restrictions.h"
#include "server/rdm/aprov_card_fili/domain/menu_cost.h"
#include "server/storage/storage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QSqlQuery>

namespace server::web {

namespace {

// Branches whose menus are worked out in one statement (400 menus of a year at ten services):
// each statement holds the write lock a moment only.
constexpr int BranchesPerFill = 40;

// Expects the alias m for CARDMES, as scope gives it, and follows an AND.
const QString MissingFigures =
    QStringLiteral(" NOT EXISTS (SELECT 1 FROM CARDMESIND x"
                   "  WHERE x.CDFILIAL = m.CDFILIAL AND x.DTMESCARD = m.DTMESCARD AND x.CDSERVFILI = m.CDSERVFILI)");

// The menus m of the operator's branches in the group in the months from first to last, read
// branch by branch: the group's branches, those of the operator, then each one's months by the
// index (CROSS JOIN keeps SQLite to that order; it would otherwise read every menu of the months
// and look each branch up).
struct Scope {
    QString from;
    // Kept apart from the tables so that a further JOIN fits between the two, as in readFigures.
    QString where;
    // In the order of the question marks, which all stand in where: group and operator if given,
    // then first and last month.
    QVariantList params;
};

Scope scope(const QString &operatorCode, const QString &group, QDate first, QDate last)
{
    QStringList tables, conditions;
    Scope s;
    // The branch column of the table added last; the next table is joined on it. With group and
    // operator given the chain is fg, then fo.CDFILIAL = fg.CDFILIAL, then m.CDFILIAL =
    // fo.CDFILIAL.
    QString branch;
    if (!group.isEmpty()) {
        tables << QStringLiteral("FILIGRUP fg");
        conditions << QStringLiteral("fg.CDGRUPFILI = ?");
        s.params << group;
        branch = QStringLiteral("fg.CDFILIAL");
    }
    if (!operatorCode.isEmpty()) {
        tables << QStringLiteral("FILIOPER fo");
        conditions << QStringLiteral("fo.CDOPERADOR = ?")
                + (branch.isEmpty() ? QString() : QStringLiteral(" AND fo.CDFILIAL = ") + branch);
        s.params << operatorCode;
        branch = QStringLiteral("fo.CDFILIAL");
    }
    tables << QStringLiteral("CARDMES m");
    conditions << (branch.isEmpty() ? QString() : QStringLiteral("m.CDFILIAL = %1 AND ").arg(branch))
            + QStringLiteral("m.DTMESCARD BETWEEN ? AND ?");
    s.params << first << last;
    s.from = QStringLiteral(" FROM ") + tables.join(QStringLiteral(" CROSS JOIN "));
    s.where = QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    return s;
}

// Both ends count: from December it goes back 11 months, to January of the same year.
QDate firstShown(QDate last) { return last.addMonths(-(MonthsShown - 1)); }

// Every menu of the branches in the months, those kept already included (the conflict leaves
// them): asking for the missing ones only made PostgreSQL take the few it expected for one and
// plan the statement as nested loops over all of them.
void fillBranches(Storage &storage, const QStringList &branches, QDate first, QDate last)
{
    // LEFT JOIN keeps a menu whose branch has no PARAMPLANEJA row; its cost type is then null and
    // it counts as not judged.
    const QString menus = QStringLiteral("SELECT m.CDFILIAL, m.CDSERVFILI, m.DTMESCARD, pp.CDTIPOCUSTO FROM CARDMES m"
                                         " LEFT JOIN PARAMPLANEJA pp ON pp.CDFILIAL = m.CDFILIAL"
                                         " WHERE m.DTMESCARD BETWEEN ? AND ? AND m.CDFILIAL IN (%1)")
                              .arg(storage.dialect().jsonTexts());
    // Shared by three columns, so a menu that cannot be judged is stored as 'N', 'N' and a null
    // difference.
    const QString judged = QStringLiteral("mn.CDTIPOCUSTO IS NOT NULL AND c.VRCUSTPADR IS NOT NULL");
    // A menu without a cost or a broken restriction still gets its row, since both are left joins;
    // readFigures relies on this to find the months complete. The arg call applies to the last
    // literal alone, so the text from menuCostWith is not searched for place markers. WHERE 1 = 1
    // lets SQLite's parser tell ON CONFLICT from the ON of a join.
    const QString sql =
        QStringLiteral("INSERT INTO CARDMESIND (CDFILIAL, DTMESCARD, CDSERVFILI, CDTIPOCUSTO, IDMETA, IDFORAMETA,"
                       " DIFECUSTO, QTRESTRINFR) ")
        + aprov_card_fili::menuCostWith(menus)
        + QStringLiteral(", broken AS (%1)"
                         " SELECT mn.CDFILIAL, mn.DTMESCARD, mn.CDSERVFILI, mn.CDTIPOCUSTO,"
                         " CASE WHEN %2 THEN 'S' ELSE 'N' END, CASE WHEN %2 AND %3 THEN 'S' ELSE 'N' END,"
                         " CASE WHEN %2 THEN c.DIFECUSTO END, COALESCE(b.QTRESTRINFR, 0)"
                         " FROM menus mn"
                         " LEFT JOIN menucost c ON c.CDFILIAL = mn.CDFILIAL AND c.CDSERVFILI = mn.CDSERVFILI"
                         "  AND c.DTMESCARD = mn.DTMESCARD"
                         " LEFT JOIN broken b ON b.CDFILIAL = mn.CDFILIAL AND b.CDSERVFILI = mn.CDSERVFILI"
                         "  AND b.DTMESCARD = mn.DTMESCARD"
                         // another server may have worked the same menu out meanwhile
                         " WHERE 1 = 1 ON CONFLICT DO NOTHING")
              .arg(modules::brokenRestrictionsOf(QStringLiteral("menus")), judged,
                   aprov_card_fili::outsideTarget(QStringLiteral("c")));
    // The branches travel as one JSON text in one parameter, so the statement's text does not
    // change with their number.
    const QString list =
        QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(branches)).toJson(QJsonDocument::Compact));
    storage.exec(sql, {first, last, list});
}

} // namespace

void fillMonthFigures(Storage &storage, const QString &operatorCode, const QString &group, QDate last)
{
    const QDate first = firstShown(last);
    const Scope menus = scope(operatorCode, group, first, last);
    // Lists the branches with at least one menu lacking its judgements; a branch whose menus are
    // all kept costs no insert.
    QSqlQuery q = storage.exec(QStringLiteral("SELECT DISTINCT m.CDFILIAL%1%2 AND%3 ORDER BY m.CDFILIAL")
                                   .arg(menus.from, menus.where, MissingFigures),
                               menus.params);
    QStringList branches;
    while (q.next())
        branches << q.value(0).toString();
    q.finish();
    // 95 branches go in runs of 40, 40 and 15; mid stops at the list's end.
    for (qsizetype i = 0; i < branches.size(); i += BranchesPerFill)
        fillBranches(storage, branches.mid(i, BranchesPerFill), first, last);
}

namespace {

// The months' figures as they are kept; false when a menu had no judgements kept yet.
bool readFigures(Storage &storage, const Scope &menus, QList<MonthFigures> &months)
{
    // months must not be empty and must run without gaps, as rows find their place by their
    // distance from the first.
    const QDate first = months.first().month;
    // Cuts the time off: an approval at any hour of the limit date is still in time.
    const QString approvedDay = storage.dialect().isSqlite() ? QStringLiteral("substr(m.DTAPROCARDFILI, 1, 10)")
                                                             : QStringLiteral("CAST(m.DTAPROCARDFILI AS date)");
    // The left join keeps menus without judgements in COUNT(*), while COUNT(x.CDFILIAL) skips
    // their nulls; the two differ while some are still to be worked out.
    QSqlQuery q = storage.exec(
        QStringLiteral("SELECT m.DTMESCARD, COUNT(*),"
                       " SUM(CASE WHEN m.DTAPROCARDFILI IS NOT NULL AND %3 <= m.DTLIMAPROVFILI THEN 1 ELSE 0 END),"
                       " SUM(CASE WHEN x.IDMETA = 'S' THEN 1 ELSE 0 END),"
                       " SUM(CASE WHEN x.IDFORAMETA = 'S' THEN 1 ELSE 0 END),"
                       " SUM(CASE WHEN x.QTRESTRINFR > 0 THEN 1 ELSE 0 END),"
                       " COUNT(x.CDFILIAL)"
                       "%1"
                       " LEFT JOIN CARDMESIND x ON x.CDFILIAL = m.CDFILIAL AND x.DTMESCARD = m.DTMESCARD"
                       "  AND x.CDSERVFILI = m.CDSERVFILI"
                       "%2"
                       " GROUP BY m.DTMESCARD")
            .arg(menus.from, menus.where, approvedDay),
        menus.params);
    bool complete = true;
    while (q.next()) {
        const QDate month = q.value(0).toDate();
        // From May to February of the next year: 12 + 2 - 5 = 9, the tenth entry.
        const qsizetype at = (month.year() - first.year()) * 12 + month.month() - first.month();
        if (at < 0 || at >= months.size())
            continue;
        MonthFigures &f = months[at];
        f.menus = q.value(1).toInt();
        f.approvedByLimit = q.value(2).toInt();
        f.judged = q.value(3).toInt();
        f.outsideTarget = q.value(4).toInt();
        f.restricted = q.value(5).toInt();
        // A month without menus returns no row, so a scope with no menus counts as complete and
        // starts no fill.
        complete = complete && q.value(6).toInt() == f.menus;
    }
    return complete;
}

} // namespace

QList<MonthFigures> monthFigures(Storage &storage, const QString &operatorCode, const QString &group, QDate last)
{
    const QDate first = firstShown(last);
    const Scope menus = scope(operatorCode, group, first, last);
    QList<MonthFigures> months;
    // The query returns no row for a month without menus, so the zeros are laid out beforehand.
    for (int i = 0; i < MonthsShown; ++i)
        months << MonthFigures{first.addMonths(i)};
    if (!readFigures(storage, menus, months)) {
        fillMonthFigures(storage, operatorCode, group, last);
        // Back to zeros, so that a month the second read does not return keeps nothing of the
        // first.
        for (MonthFigures &f : months)
            f = MonthFigures{f.month};
        readFigures(storage, menus, months);
    }
    return months;
}

QList<QDate> menuMonths(Storage &storage, const QString &operatorCode)
{
    QSqlQuery q = storage.exec(QStringLiteral("SELECT d.DTMESCARD FROM (SELECT DISTINCT DTMESCARD FROM CARDMES) d"
                                              " WHERE EXISTS (SELECT 1 FROM CARDMES m"
                                              "  JOIN FILIOPER fo ON fo.CDFILIAL = m.CDFILIAL AND fo.CDOPERADOR = ?"
                                              "  WHERE m.DTMESCARD = d.DTMESCARD)"
                                              " ORDER BY d.DTMESCARD DESC"),
                               {operatorCode});
    QList<QDate> months;
    while (q.next())
        months << q.value(0).toDate();
    return months;
}

QByteArray monthFiguresCsv(const QList<MonthFigures> &months)
{
    const QLocale pt(QLocale::Portuguese, QLocale::Brazil);
    // A negative share means there is none, and becomes an empty cell rather than -1,0.
    const auto share = [&pt](double value) { return value < 0 ? QString() : pt.toString(value, 'f', 1); };
    QString out = QStringLiteral(
        "\uFEFFMês;Cardápios;Aprovados até a data limite;% aprovados até a data limite;Julgados pela meta;"
        "Fora da meta;% fora da meta;Cardápios com restrição\r\n");
    for (const MonthFigures &f : months) {
        // The order must follow the heading row above.
        const QStringList cells = {
            f.month.toString(QStringLiteral("MM/yyyy")),
            QString::number(f.menus),
            QString::number(f.approvedByLimit),
            share(f.approvedShare()),
            QString::number(f.judged),
            QString::number(f.outsideTarget),
            share(f.outsideShare()),
            QString::number(f.restricted),
        };
        out += cells.join(QLatin1Char(';')) + QStringLiteral("\r\n");
    }
    return out.toUtf8();
}

} // namespace server::web
