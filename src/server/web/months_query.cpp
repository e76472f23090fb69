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

const QString MissingFigures =
    QStringLiteral(" NOT EXISTS (SELECT 1 FROM CARDMESIND x"
                   "  WHERE x.CDFILIAL = m.CDFILIAL AND x.DTMESCARD = m.DTMESCARD AND x.CDSERVFILI = m.CDSERVFILI)");

// The joins that keep the menus m of the operator's branches in the group; and their parameters.
QString scope(const QString &operatorCode, const QString &group, QVariantList &params)
{
    QString joins;
    if (!operatorCode.isEmpty()) {
        joins += QStringLiteral(" JOIN FILIOPER fo ON fo.CDFILIAL = m.CDFILIAL AND fo.CDOPERADOR = ?");
        params << operatorCode;
    }
    if (!group.isEmpty()) {
        joins += QStringLiteral(" JOIN FILIGRUP fg ON fg.CDFILIAL = m.CDFILIAL AND fg.CDGRUPFILI = ?");
        params << group;
    }
    return joins;
}

QDate firstShown(QDate last) { return last.addMonths(-(MonthsShown - 1)); }

// Every menu of the branches in the months, those kept already included (the conflict leaves
// them): asking for the missing ones only made PostgreSQL take the few it expected for one and
// plan the statement as nested loops over all of them.
void fillBranches(Storage &storage, const QStringList &branches, QDate first, QDate last)
{
    const QString menus = QStringLiteral("SELECT m.CDFILIAL, m.CDSERVFILI, m.DTMESCARD, pp.CDTIPOCUSTO FROM CARDMES m"
                                         " LEFT JOIN PARAMPLANEJA pp ON pp.CDFILIAL = m.CDFILIAL"
                                         " WHERE m.DTMESCARD BETWEEN ? AND ? AND m.CDFILIAL IN (%1)")
                              .arg(storage.dialect().jsonTexts());
    const QString judged = QStringLiteral("mn.CDTIPOCUSTO IS NOT NULL AND c.VRCUSTPADR IS NOT NULL");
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
    const QString list =
        QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(branches)).toJson(QJsonDocument::Compact));
    storage.exec(sql, {first, last, list});
}

} // namespace

void fillMonthFigures(Storage &storage, const QString &operatorCode, const QString &group, QDate last)
{
    const QDate first = firstShown(last);
    QVariantList params;
    const QString joins = scope(operatorCode, group, params);
    params << first << last;
    QSqlQuery q = storage.exec(QStringLiteral("SELECT DISTINCT m.CDFILIAL FROM CARDMES m%1"
                                              " WHERE m.DTMESCARD BETWEEN ? AND ? AND%2 ORDER BY m.CDFILIAL")
                                   .arg(joins, MissingFigures),
                               params);
    QStringList branches;
    while (q.next())
        branches << q.value(0).toString();
    q.finish();
    for (qsizetype i = 0; i < branches.size(); i += BranchesPerFill)
        fillBranches(storage, branches.mid(i, BranchesPerFill), first, last);
}

QList<MonthFigures> monthFigures(Storage &storage, const QString &operatorCode, const QString &group, QDate last)
{
    fillMonthFigures(storage, operatorCode, group, last);
    const QDate first = firstShown(last);
    const QString approvedDay = storage.dialect().isSqlite() ? QStringLiteral("substr(m.DTAPROCARDFILI, 1, 10)")
                                                             : QStringLiteral("CAST(m.DTAPROCARDFILI AS date)");
    QVariantList params;
    const QString joins = scope(operatorCode, group, params);
    params << first << last;
    QSqlQuery q = storage.exec(
        QStringLiteral("SELECT m.DTMESCARD, COUNT(*),"
                       " SUM(CASE WHEN m.DTAPROCARDFILI IS NOT NULL AND %2 <= m.DTLIMAPROVFILI THEN 1 ELSE 0 END),"
                       " SUM(CASE WHEN x.IDMETA = 'S' THEN 1 ELSE 0 END),"
                       " SUM(CASE WHEN x.IDFORAMETA = 'S' THEN 1 ELSE 0 END),"
                       " SUM(CASE WHEN x.QTRESTRINFR > 0 THEN 1 ELSE 0 END)"
                       " FROM CARDMES m%1"
                       " LEFT JOIN CARDMESIND x ON x.CDFILIAL = m.CDFILIAL AND x.DTMESCARD = m.DTMESCARD"
                       "  AND x.CDSERVFILI = m.CDSERVFILI"
                       " WHERE m.DTMESCARD BETWEEN ? AND ?"
                       " GROUP BY m.DTMESCARD")
            .arg(joins, approvedDay),
        params);
    QList<MonthFigures> months;
    for (int i = 0; i < MonthsShown; ++i)
        months << MonthFigures{first.addMonths(i)};
    while (q.next()) {
        const QDate month = q.value(0).toDate();
        const qsizetype at = (month.year() - first.year()) * 12 + month.month() - first.month();
        if (at < 0 || at >= months.size())
            continue;
        MonthFigures &f = months[at];
        f.menus = q.value(1).toInt();
        f.approvedByLimit = q.value(2).toInt();
        f.judged = q.value(3).toInt();
        f.outsideTarget = q.value(4).toInt();
        f.restricted = q.value(5).toInt();
    }
    return months;
}

QByteArray monthFiguresCsv(const QList<MonthFigures> &months)
{
    const QLocale pt(QLocale::Portuguese, QLocale::Brazil);
    const auto share = [&pt](double value) { return value < 0 ? QString() : pt.toString(value, 'f', 1); };
    QString out = QStringLiteral(
        "\uFEFFMês;Cardápios;Aprovados até a data limite;% aprovados até a data limite;Julgados pela meta;"
        "Fora da meta;% fora da meta;Cardápios com restrição\r\n");
    for (const MonthFigures &f : months) {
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
