#include "server/web/board_query.h"

#include "rules/cost_target.h"
#include "rules/csv_field.h"
#include "server/rdm/aprov_card_fili/domain/contract_restrictions.h"
#include "server/rdm/aprov_card_fili/domain/menu_cost.h"
#include "server/storage/item_change_trail.h"
#include "server/storage/storage.h"

#include <QSet>
#include <QSqlQuery>

namespace server::web {

namespace {

// The branches of the group, when one is chosen; a constant text, the group code is bound.
QString groupCondition(const BoardFilter &filter, const QString &branchColumn)
{
    return filter.group.isEmpty()
        ? QString()
        : QStringLiteral(" AND %1 IN (SELECT fg.CDFILIAL FROM FILIGRUP fg WHERE fg.CDGRUPFILI = ?)").arg(branchColumn);
}

QVariantList filterParams(const BoardFilter &filter)
{
    QVariantList params{filter.operatorCode, filter.month};
    if (!filter.group.isEmpty())
        params << filter.group;
    return params;
}

QString withName(const QString &code, const QString &name)
{
    return name.isEmpty() ? code : code + QStringLiteral(" - ") + name;
}

} // namespace

QList<QDate> boardMonths(Storage &storage, const QString &operatorCode)
{
    QSqlQuery q = storage.exec(QStringLiteral("SELECT DISTINCT m.DTMESCARD FROM CARDMES m"
                                              " JOIN FILIOPER fo ON fo.CDFILIAL = m.CDFILIAL AND fo.CDOPERADOR = ?"
                                              " ORDER BY m.DTMESCARD DESC"),
                               {operatorCode});
    QList<QDate> months;
    while (q.next())
        months << q.value(0).toDate();
    return months;
}

QList<BoardGroup> boardGroups(Storage &storage, const QString &operatorCode)
{
    QSqlQuery q = storage.exec(QStringLiteral("SELECT g.CDGRUPFILI, g.NMGRUPFILI FROM GRUPFILI g"
                                              " WHERE EXISTS (SELECT 1 FROM FILIGRUP fg"
                                              "   JOIN FILIOPER fo ON fo.CDFILIAL = fg.CDFILIAL AND fo.CDOPERADOR = ?"
                                              "   WHERE fg.CDGRUPFILI = g.CDGRUPFILI)"
                                              " ORDER BY g.NMGRUPFILI, g.CDGRUPFILI"),
                               {operatorCode});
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

QList<BoardLine> boardLines(Storage &storage, const BoardFilter &filter, QDate today)
{
    // The menus' costs are worked out here, under the cost type chosen or else each branch's
    // planning cost type: a cost calculation belongs to the session that made it and may be
    // gone or under another type.
    const QString condition = groupCondition(filter, QStringLiteral("m.CDFILIAL"));
    QVariantList menuParams = filterParams(filter);
    QString menus;
    if (filter.costType.isEmpty()) {
        menus = QStringLiteral("SELECT m.CDFILIAL, m.CDSERVFILI, m.DTMESCARD, pp.CDTIPOCUSTO FROM CARDMES m"
                               " JOIN FILIOPER fo ON fo.CDFILIAL = m.CDFILIAL AND fo.CDOPERADOR = ?"
                               " JOIN PARAMPLANEJA pp ON pp.CDFILIAL = m.CDFILIAL AND pp.CDTIPOCUSTO IS NOT NULL"
                               " WHERE m.DTMESCARD = ?%1")
                    .arg(condition);
    } else {
        menus = QStringLiteral(
                    "SELECT m.CDFILIAL, m.CDSERVFILI, m.DTMESCARD, CAST(? AS varchar(2)) AS CDTIPOCUSTO FROM CARDMES m"
                    " JOIN FILIOPER fo ON fo.CDFILIAL = m.CDFILIAL AND fo.CDOPERADOR = ?"
                    " WHERE m.DTMESCARD = ?%1")
                    .arg(condition);
        menuParams.prepend(filter.costType);
    }
    // and the latest approval entry of each menu, whoever made it
    QSqlQuery q = storage.exec(
        aprov_card_fili::menuCostWith(menus)
            + QStringLiteral(
                  " SELECT m.CDFILIAL, f.NMFILIAL, m.CDSERVFILI, s.NMSERVICO, m.DTLIMAPROVFILI, m.DTAPROCARDFILI,"
                  " m.CDOPERAPROCARDFILI, mo.NMOPERADOR, m.DTAPROCARDMATR, l.DTSERVIDOR, l.CDOPERADOR, lo.NMOPERADOR,"
                  " mn.CDTIPOCUSTO, c.VRCUSTPADR, c.DIFECUSTO, c.VRPEMAXDIFPLAPA, c.VRPEMINDIFPLAPA,"
                  " (SELECT COUNT(*) FROM RESTRCONTR r WHERE r.CDFILIAL = m.CDFILIAL AND r.CDSERVFILI = m.CDSERVFILI),"
                  " CASE WHEN %2 THEN 1 ELSE 0 END, tc.NMTIPOCUSTO, l.CDOPEREMNOME, eo.NMOPERADOR"
                  " FROM CARDMES m"
                  " JOIN FILIOPER fo ON fo.CDFILIAL = m.CDFILIAL AND fo.CDOPERADOR = ?"
                  " JOIN FILIAL f ON f.CDFILIAL = m.CDFILIAL"
                  " JOIN SERVICO s ON s.CDFILIAL = m.CDFILIAL AND s.CDSERVFILI = m.CDSERVFILI"
                  " LEFT JOIN OPERADOR mo ON mo.CDOPERADOR = m.CDOPERAPROCARDFILI"
                  " LEFT JOIN LOGAPROVCARD l ON l.NRLOGAPROVCARD = (SELECT MAX(la.NRLOGAPROVCARD) FROM LOGAPROVCARD la"
                  "   WHERE la.CDFILIAL = m.CDFILIAL AND la.CDSERVFILI = m.CDSERVFILI AND la.DTMESCARD = m.DTMESCARD"
                  "     AND la.IDACAO = 'A')"
                  " LEFT JOIN OPERADOR lo ON lo.CDOPERADOR = l.CDOPERADOR"
                  " LEFT JOIN OPERADOR eo ON eo.CDOPERADOR = l.CDOPEREMNOME"
                  " LEFT JOIN menus mn ON mn.CDFILIAL = m.CDFILIAL AND mn.CDSERVFILI = m.CDSERVFILI"
                  "   AND mn.DTMESCARD = m.DTMESCARD"
                  " LEFT JOIN TIPOCUSTO tc ON tc.CDTIPOCUSTO = mn.CDTIPOCUSTO"
                  " LEFT JOIN menucost c ON c.CDFILIAL = m.CDFILIAL AND c.CDSERVFILI = m.CDSERVFILI AND c.DTMESCARD = m.DTMESCARD"
                  " WHERE m.DTMESCARD = ?%1"
                  " ORDER BY m.CDFILIAL, m.CDSERVFILI")
                  .arg(condition, changedAfterApproval(QStringLiteral("m"))),
        menuParams + filterParams(filter));
    QList<BoardLine> lines;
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
        } else if (line.limit.isValid() && today > line.limit) {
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
    for (int i : std::as_const(withRestrictions))
        lines[i].restricted = modules::menuBreaksRestrictions(storage, lines[i].branch, lines[i].service, filter.month);
    return lines;
}

QByteArray approvalLogCsv(Storage &storage, const BoardFilter &filter)
{
    QSqlQuery q = storage.exec(
        QStringLiteral(
            "SELECT l.CDFILIAL, f.NMFILIAL, l.CDSERVFILI, s.NMSERVICO, l.IDACAO, l.CDOPERADOR, o.NMOPERADOR,"
            " l.DTSERVIDOR, l.DTCLIENTE, l.DSOBSAPROCARDFILI, l.DSGERAPROCARDFILI, l.IDAPROVAPOSALT, l.CDOPEREMNOME"
            " FROM LOGAPROVCARD l"
            " JOIN FILIOPER fo ON fo.CDFILIAL = l.CDFILIAL AND fo.CDOPERADOR = ?"
            " JOIN FILIAL f ON f.CDFILIAL = l.CDFILIAL"
            " JOIN SERVICO s ON s.CDFILIAL = l.CDFILIAL AND s.CDSERVFILI = l.CDSERVFILI"
            " LEFT JOIN OPERADOR o ON o.CDOPERADOR = l.CDOPERADOR"
            " WHERE l.DTMESCARD = ?%1"
            " ORDER BY l.CDFILIAL, l.CDSERVFILI, l.DTSERVIDOR, l.NRLOGAPROVCARD")
            .arg(groupCondition(filter, QStringLiteral("l.CDFILIAL"))),
        filterParams(filter));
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
