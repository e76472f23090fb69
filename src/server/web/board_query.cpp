#include "server/web/board_query.h"

#include "rules/cost_target.h"
#include "rules/csv_field.h"
#include "server/rdm/aprov_card_fili/domain/contract_restrictions.h"
#include "server/rdm/aprov_card_fili/domain/menu_cost.h"
#include "server/storage/delegation_schema.h"
#include "server/storage/item_change_trail.h"
#include "server/storage/storage.h"

#include <QSet>
#include <QSqlQuery>

#include <optional>

namespace server::web {

namespace {

// The operator's branches on the filter's day: their own and those delegated to them for it.
// Parameters: the day, the operator.
QString visibleBranch(const QString &branchColumn)
{
    return QStringLiteral("%1 IN (SELECT v.CDFILIAL FROM (%2) v WHERE v.CDOPERADOR = ?)")
        .arg(branchColumn, branchesOnDay(QStringLiteral("?")));
}

QVariantList visibleParams(const QString &operatorCode, QDate today) { return {today, operatorCode}; }

// The branches of the group, when one is chosen; a constant text, the group code is bound.
QString groupCondition(const BoardFilter &filter, const QString &branchColumn)
{
    return filter.group.isEmpty()
        ? QString()
        : QStringLiteral(" AND %1 IN (SELECT fg.CDFILIAL FROM FILIGRUP fg WHERE fg.CDGRUPFILI = ?)").arg(branchColumn);
}

// "<column> = ? AND <visible> <group>" for the menus or log entries of the filter's month.
QString monthCondition(const BoardFilter &filter, const QString &alias)
{
    const QString branch = alias + QStringLiteral(".CDFILIAL");
    return QStringLiteral("%1.DTMESCARD = ? AND %2%3")
        .arg(alias, visibleBranch(branch), groupCondition(filter, branch));
}

QVariantList monthParams(const BoardFilter &filter)
{
    QVariantList params{filter.month};
    params << visibleParams(filter.operatorCode, filter.today);
    if (!filter.group.isEmpty())
        params << filter.group;
    return params;
}

// The operator names come from left joins and may be missing; the code then stands alone, without
// a dash.
QString withName(const QString &code, const QString &name)
{
    return name.isEmpty() ? code : code + QStringLiteral(" - ") + name;
}

// Whether the filter has a menu before (or after) key, in the board's order.
bool anyBeyond(Storage &storage, const BoardFilter &filter, const BoardKey &key, bool before)
{
    QSqlQuery q = storage.exec(
        QStringLiteral("SELECT 1 FROM CARDMES m WHERE %1 AND (m.CDFILIAL, m.CDSERVFILI) %2 (?, ?)"
                       " LIMIT 1")
            .arg(monthCondition(filter, QStringLiteral("m")), before ? QStringLiteral("<") : QStringLiteral(">")),
        monthParams(filter) + QVariantList{key.branch, key.service});
    return q.next();
}

// For the life of the object, the page's statement is planned to read the page's menus' rows by
// their keys. SQLite plans without automatic indexes: on a small company its planner builds a
// temporary index over every item of the table instead of reading the page's few menus' items
// through the key (its estimate of the page's rows is far off), 250 ms a page against 20 ms at
// 200 branches. PostgreSQL plans without hash joins: it hashed the page's hundred menus against
// every branch's targets, branches and cost types, which made the page 7 ms slower at 2,000
// branches than at 200 (35 ms against 28 ms; through the keys, 28 ms at either size).
class PagePlan {
public:
    explicit PagePlan(Storage &storage) : m_storage(storage)
    {
        m_storage.exec(m_storage.dialect().isSqlite() ? QStringLiteral("PRAGMA automatic_index = OFF")
                                                      : QStringLiteral("SET enable_hashjoin = off"));
    }
    ~PagePlan()
    {
        try {
            m_storage.exec(m_storage.dialect().isSqlite() ? QStringLiteral("PRAGMA automatic_index = ON")
                                                          : QStringLiteral("RESET enable_hashjoin"));
        } catch (const StorageError &) {
            // the connection failed; it is opened again for the next request
        }
    }
    PagePlan(const PagePlan &) = delete;
    PagePlan &operator=(const PagePlan &) = delete;

private:
    Storage &m_storage;
};

} // namespace

QList<QDate> boardMonths(Storage &storage, const QString &operatorCode, QDate today)
{
    // month by month down the branches' months (CARDMESFILI, a row per branch and month with
    // menus), each kept when one of its branches is the operator's: a few look-ups a month,
    // where reading every menu of every month grows with the company
    QSqlQuery q = storage.exec(
        QStringLiteral(
            "WITH RECURSIVE months (DTMESCARD) AS (SELECT MAX(DTMESCARD) FROM CARDMESFILI"
            " UNION ALL SELECT (SELECT MAX(c.DTMESCARD) FROM CARDMESFILI c WHERE c.DTMESCARD < months.DTMESCARD)"
            "   FROM months WHERE months.DTMESCARD IS NOT NULL)"
            " SELECT mo.DTMESCARD FROM months mo WHERE mo.DTMESCARD IS NOT NULL"
            " AND EXISTS (SELECT 1 FROM CARDMESFILI m WHERE m.DTMESCARD = mo.DTMESCARD AND %1)"
            " ORDER BY mo.DTMESCARD DESC")
            .arg(visibleBranch(QStringLiteral("m.CDFILIAL"))),
        visibleParams(operatorCode, today));
    QList<QDate> months;
    while (q.next())
        months << q.value(0).toDate();
    return months;
}

QList<BoardGroup> boardGroups(Storage &storage, const QString &operatorCode, QDate today)
{
    QSqlQuery q = storage.exec(QStringLiteral("SELECT g.CDGRUPFILI, g.NMGRUPFILI FROM GRUPFILI g"
                                              " WHERE EXISTS (SELECT 1 FROM FILIGRUP fg"
                                              "   WHERE fg.CDGRUPFILI = g.CDGRUPFILI AND %1)"
                                              " ORDER BY g.NMGRUPFILI, g.CDGRUPFILI")
                                   .arg(visibleBranch(QStringLiteral("fg.CDFILIAL"))),
                               visibleParams(operatorCode, today));
    QList<BoardGroup> groups;
    while (q.next())
        groups << BoardGroup{q.value(0).toString(), q.value(1).toString()};
    return groups;
}

QList<BoardCostType> boardCostTypes(Storage &storage)
{
    QSqlQuery q = storage.exec(QStringLiteral("SELECT CDTIPOCUSTO, NMTIPOCUSTO FROM TIPOCUSTO ORDER BY CDTIPOCUSTO"));
    QList<BoardCostType> types;
    while (q.next())
        types << BoardCostType{q.value(0).toString(), q.value(1).toString()};
    return types;
}

BoardPage boardLines(Storage &storage, const BoardFilter &filter, const BoardPaging &paging)
{
    using From = BoardPaging::From;
    const bool backwards = paging.from == From::Before;
    // The page's menus, one more than the page holds to tell whether another follows, each
    // with the cost type to price it under: the one chosen, or else its branch's planning
    // cost type (none: not judged). A cost calculation belongs to the session that made it
    // and may be gone or under another type, so the costs are worked out here, for the page.
    // (with the columns the lines show, so that the lines are read from the page alone)
    QString page = QStringLiteral("SELECT m.CDFILIAL, m.CDSERVFILI, m.DTMESCARD, m.DTLIMAPROVFILI, m.DTAPROCARDFILI,"
                                  " m.CDOPERAPROCARDFILI, m.DTAPROCARDMATR FROM CARDMES m WHERE %1")
                       .arg(monthCondition(filter, QStringLiteral("m")));
    QVariantList pageParams = monthParams(filter);
    if (paging.from != From::First) {
        page += backwards ? QStringLiteral(" AND (m.CDFILIAL, m.CDSERVFILI) < (?, ?)")
                          : QStringLiteral(" AND (m.CDFILIAL, m.CDSERVFILI) > (?, ?)");
        pageParams << paging.key.branch << paging.key.service;
    }
    page += backwards ? QStringLiteral(" ORDER BY m.CDFILIAL DESC, m.CDSERVFILI DESC LIMIT ?")
                      : QStringLiteral(" ORDER BY m.CDFILIAL, m.CDSERVFILI LIMIT ?");
    pageParams << paging.size + 1;
    QString menus;
    QVariantList menuParams;
    if (filter.costType.isEmpty()) {
        menus = QStringLiteral(
                    "SELECT p.*, pp.CDTIPOCUSTO FROM (%1) p LEFT JOIN PARAMPLANEJA pp ON pp.CDFILIAL = p.CDFILIAL")
                    .arg(page);
    } else {
        menus = QStringLiteral("SELECT p.*, CAST(? AS varchar(2)) AS CDTIPOCUSTO FROM (%1) p").arg(page);
        menuParams << filter.costType;
    }
    menuParams << pageParams;
    // and the latest approval entry of each menu, whoever made it
    std::optional<PagePlan> plan(std::in_place, storage);
    QSqlQuery q = storage.exec(
        aprov_card_fili::menuCostWith(menus)
            + QStringLiteral(
                  " SELECT m.CDFILIAL, f.NMFILIAL, m.CDSERVFILI, s.NMSERVICO, m.DTLIMAPROVFILI, m.DTAPROCARDFILI,"
                  " m.CDOPERAPROCARDFILI, mo.NMOPERADOR, m.DTAPROCARDMATR, l.DTSERVIDOR, l.CDOPERADOR, lo.NMOPERADOR,"
                  " m.CDTIPOCUSTO, c.VRCUSTPADR, c.DIFECUSTO, c.VRPEMAXDIFPLAPA, c.VRPEMINDIFPLAPA,"
                  " (SELECT COUNT(*) FROM RESTRCONTR r WHERE r.CDFILIAL = m.CDFILIAL AND r.CDSERVFILI = m.CDSERVFILI),"
                  " CASE WHEN %1 THEN 1 ELSE 0 END, tc.NMTIPOCUSTO, l.CDOPEREMNOME, eo.NMOPERADOR"
                  " FROM menus m"
                  " JOIN FILIAL f ON f.CDFILIAL = m.CDFILIAL"
                  " JOIN SERVICO s ON s.CDFILIAL = m.CDFILIAL AND s.CDSERVFILI = m.CDSERVFILI"
                  " LEFT JOIN OPERADOR mo ON mo.CDOPERADOR = m.CDOPERAPROCARDFILI"
                  " LEFT JOIN LOGAPROVCARD l ON l.NRLOGAPROVCARD = (SELECT MAX(la.NRLOGAPROVCARD) FROM LOGAPROVCARD la"
                  "   WHERE la.CDFILIAL = m.CDFILIAL AND la.CDSERVFILI = m.CDSERVFILI AND la.DTMESCARD = m.DTMESCARD"
                  "     AND la.IDACAO = 'A')"
                  " LEFT JOIN OPERADOR lo ON lo.CDOPERADOR = l.CDOPERADOR"
                  " LEFT JOIN OPERADOR eo ON eo.CDOPERADOR = l.CDOPEREMNOME"
                  " LEFT JOIN TIPOCUSTO tc ON tc.CDTIPOCUSTO = m.CDTIPOCUSTO"
                  " LEFT JOIN menucost c ON c.CDFILIAL = m.CDFILIAL AND c.CDSERVFILI = m.CDSERVFILI AND c.DTMESCARD = m.DTMESCARD"
                  " ORDER BY m.CDFILIAL, m.CDSERVFILI")
                  .arg(changedAfterApproval(QStringLiteral("m"))),
        menuParams);
    BoardPage result;
    QList<BoardLine> &lines = result.lines;
    QSet<int> withRestrictions;
    while (q.next()) {
        BoardLine line;
        line.branch = q.value(0).toString();
        line.branchName = q.value(1).toString();
        line.service = q.value(2).toString();
        line.serviceName = q.value(3).toString();
        line.limit = q.value(4).toDate();
        const bool approved = !q.value(5).isNull();
        if (approved) {
            line.state = BoardLine::State::Approved;
            const bool logged = !q.value(9).isNull();
            line.approvedAt = logged ? q.value(9).toDateTime() : q.value(5).toDateTime();
            line.approvedBy = logged ? withName(q.value(10).toString(), q.value(11).toString())
                                     : withName(q.value(6).toString(), q.value(7).toString());
            // a substitute's approval under a delegation
            if (logged && !q.value(20).isNull())
                line.approvedBy +=
                    QStringLiteral(" (em nome de %1)").arg(withName(q.value(20).toString(), q.value(21).toString()));
        } else if (line.limit.isValid() && filter.today > line.limit) {
            line.state = BoardLine::State::PastLimit;
        }
        if (!q.value(8).isNull())
            line.headquartersApprovedAt = q.value(8).toDateTime();
        if (!q.value(12).isNull())
            line.costType = BoardCostType{q.value(12).toString(), q.value(19).toString()};
        if (q.value(12).isNull()) {
            line.target = BoardLine::Target::NoCostType;
        } else if (q.value(13).isNull()) {
            line.target = BoardLine::Target::NoTarget;
        } else {
            line.difference = q.value(14).toDouble();
            line.target = rules::isOutsideTarget(line.difference, q.value(15).toDouble(), q.value(16).toDouble())
                ? BoardLine::Target::Outside
                : BoardLine::Target::Inside;
        }
        line.changedAfterApproval = q.value(18).toInt() == 1;
        if (q.value(17).toInt() > 0)
            withRestrictions.insert(int(lines.size()));
        lines << line;
    }
    q.finish();
    plan.reset();
    // the extra menu read tells that there is more in the direction of travel
    const bool more = lines.size() > paging.size;
    if (more) {
        const qsizetype extra = backwards ? 0 : lines.size() - 1;
        lines.removeAt(extra);
        QSet<int> shifted;
        for (int i : std::as_const(withRestrictions)) {
            if (i != extra)
                shifted.insert(backwards ? i - 1 : i);
        }
        withRestrictions = shifted;
    }
    for (int i : std::as_const(withRestrictions))
        lines[i].restricted = modules::menuBreaksRestrictions(storage, lines[i].branch, lines[i].service, filter.month);
    if (!lines.isEmpty()) {
        const BoardKey first{lines.first().branch, lines.first().service};
        const BoardKey last{lines.last().branch, lines.last().service};
        result.hasPrevious = backwards ? more : paging.from == From::After && anyBeyond(storage, filter, first, true);
        result.hasNext = backwards ? anyBeyond(storage, filter, last, false) : more;
    }
    return result;
}

QList<BoardGroupSummary> boardSummary(Storage &storage, const BoardFilter &filter)
{
    // from the figures kept per branch and month (CARDMESFILI), per branch first, so that a
    // branch in two groups counts once in the whole
    QSqlQuery q = storage.exec(
        QStringLiteral(
            "WITH b AS MATERIALIZED (SELECT k.CDFILIAL, SUM(k.QTCARD) AS QTCARD, SUM(k.QTAPROV) AS QTAPROV,"
            "   SUM(CASE WHEN k.DTLIMAPROVFILI < ? THEN k.QTCARD - k.QTAPROV ELSE 0 END) AS QTVENC,"
            "   SUM(k.QTALTER) AS QTALTER"
            "   FROM CARDMESFILI k WHERE %1 GROUP BY k.CDFILIAL)"
            " SELECT 0, NULL, NULL, SUM(QTCARD), SUM(QTAPROV), SUM(QTVENC), SUM(QTALTER) FROM b"
            " UNION ALL"
            " SELECT 1, g.CDGRUPFILI, g.NMGRUPFILI, SUM(b.QTCARD), SUM(b.QTAPROV), SUM(b.QTVENC), SUM(b.QTALTER)"
            "   FROM b JOIN FILIGRUP fg ON fg.CDFILIAL = b.CDFILIAL JOIN GRUPFILI g ON g.CDGRUPFILI = fg.CDGRUPFILI%2"
            "   GROUP BY g.CDGRUPFILI, g.NMGRUPFILI"
            " ORDER BY 1, 3, 2")
            .arg(monthCondition(filter, QStringLiteral("k")),
                 filter.group.isEmpty() ? QString() : QStringLiteral(" WHERE g.CDGRUPFILI = ?")),
        QVariantList{filter.today} + monthParams(filter)
            + (filter.group.isEmpty() ? QVariantList() : QVariantList{filter.group}));
    QList<BoardGroupSummary> summary;
    while (q.next()) {
        BoardGroupSummary s;
        s.code = q.value(1).toString();
        s.name = q.value(2).toString();
        s.menus = q.value(3).toInt();
        s.approved = q.value(4).toInt();
        s.pastLimit = q.value(5).toInt();
        s.changedAfterApproval = q.value(6).toInt();
        summary << s;
    }
    return summary;
}

QByteArray approvalLogCsv(Storage &storage, const BoardFilter &filter)
{
    QSqlQuery q = storage.exec(
        QStringLiteral(
            "SELECT l.CDFILIAL, f.NMFILIAL, l.CDSERVFILI, s.NMSERVICO, l.IDACAO, l.CDOPERADOR, o.NMOPERADOR,"
            " l.DTSERVIDOR, l.DTCLIENTE, l.DSOBSAPROCARDFILI, l.DSGERAPROCARDFILI, l.IDAPROVAPOSALT, l.CDOPEREMNOME"
            " FROM LOGAPROVCARD l"
            " JOIN FILIAL f ON f.CDFILIAL = l.CDFILIAL"
            " JOIN SERVICO s ON s.CDFILIAL = l.CDFILIAL AND s.CDSERVFILI = l.CDSERVFILI"
            " LEFT JOIN OPERADOR o ON o.CDOPERADOR = l.CDOPERADOR"
            " WHERE %1"
            " ORDER BY l.CDFILIAL, l.CDSERVFILI, l.DTSERVIDOR, l.NRLOGAPROVCARD")
            .arg(monthCondition(filter, QStringLiteral("l"))),
        monthParams(filter));
    const auto dateTime = [](const QVariant &v) {
        return v.isNull() ? QString() : v.toDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    };
    const auto action = [](const QString &code, bool again) {
        if (code == QLatin1String("A"))
            return again ? QStringLiteral("Aprovação após alteração") : QStringLiteral("Aprovação");
        if (code == QLatin1String("C"))
            return QStringLiteral("Cancelamento");
        return QStringLiteral("Observação");
    };
    const QString month = filter.month.toString(QStringLiteral("MM/yyyy"));
    QString out =
        QStringLiteral("\uFEFFFilial;Nome da filial;Serviço;Nome do serviço;Mês;Ação;Operador;Nome do operador;"
                       "Data do servidor;Data do cliente;Observação;Observação geral\r\n");
    while (q.next()) {
        const QStringList cells = {
            rules::csvField(q.value(0).toString()),
            rules::csvField(q.value(1).toString()),
            rules::csvField(q.value(2).toString()),
            rules::csvField(q.value(3).toString()),
            month,
            action(q.value(4).toString(), q.value(11).toString() == QLatin1String("S")),
            rules::csvField(q.value(5).toString()),
            rules::csvField(
                q.value(6).toString()
                + (q.value(12).isNull() ? QString() : QStringLiteral(" (em nome de %1)").arg(q.value(12).toString()))),
            dateTime(q.value(7)),
            dateTime(q.value(8)),
            rules::csvField(q.value(9).toString()),
            rules::csvField(q.value(10).toString()),
        };
        out += cells.join(QLatin1Char(';')) + QStringLiteral("\r\n");
    }
    return out.toUtf8();
}

} // namespace server::web
