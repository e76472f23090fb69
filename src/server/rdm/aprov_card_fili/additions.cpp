/*
 * Answers two questions about planned menus: which menus of a month break their contract
 * restrictions, and which days and products push one menu's cost above its target. Both reduce the
 * date they get to the first of its month, the value CARDMES is matched on. The cost explanation
 * puts one common SQL prefix in front of four different SELECTs, binds the same parameters to
 * each, and returns the four results as packets in a fixed order.
 */
#include "server/rdm/aprov_card_fili/additions.h"

#include "server/rdm/aprov_card_fili/aprov_card_read.h"
#include "server/rdm/aprov_card_fili/domain/contract_restrictions.h"
#include "server/rdm/aprov_card_fili/cost_calculation.h"
#include "server/rdm/aprov_card_fili/domain/menu_cost.h"
#include "server/rdm/common/branch_access.h"
#include "server/rdm/common/packet_query.h"

#include "rules/cost_target.h"
#include "server/call/call_error.h"
#include "server/storage/storage.h"
#include "protocol/aprov_card_fili.h"
#include "wire/message.h"

#include <QSqlQuery>

namespace server::aprov_card_fili {

namespace {

using modules::field;
using wire::FieldType;

// Row limits of the two ranked lists: days by excess per meal, products by their share of the
// excess.
constexpr int MostCostlyDays = 5;
constexpr int DrivingProducts = 10;

// The cost of the one menu asked about, and each of its days above the standard, by how much:
// its cost beyond standard times its meals. Parameters: cost type, branch, service, month.
QString menuCostAndExcess()
{
    // The text ends after a named subquery, so a caller appends either a SELECT or a comma and one
    // more subquery. VRCUSTO is the cost of a whole day and VRCUSTPADR the standard for one meal:
    // 100 meals costing 560 against a standard of 5 exceed it by 560 - 5 * 100 = 60. A day exactly
    // on the standard is left out, and days without meals are dropped because the callers divide
    // by QTREFEICAO.
    return menuCostWith(QStringLiteral("SELECT m.CDFILIAL, m.CDSERVFILI, m.DTMESCARD, t.CDTIPOCUSTO"
                                       " FROM CARDMES m JOIN TIPOCUSTO t ON t.CDTIPOCUSTO = ?"
                                       " WHERE m.CDFILIAL = ? AND m.CDSERVFILI = ? AND m.DTMESCARD = ?"))
        + QStringLiteral(
               ", above AS ("
               "  SELECT d.DTCARDAPIO, d.QTREFEICAO, d.VRCUSTO, t.VRCUSTPADR,"
               "         d.VRCUSTO - t.VRCUSTPADR * d.QTREFEICAO AS VREXCESSO"
               "    FROM days d JOIN target t"
               "      ON t.CDFILIAL = d.CDFILIAL AND t.CDSERVFILI = d.CDSERVFILI AND t.DTMESCARD = d.DTMESCARD"
               "   WHERE d.QTREFEICAO > 0 AND d.VRCUSTO > t.VRCUSTPADR * d.QTREFEICAO) ");
}

} // namespace

wire::Value GetRestricoesMes(CallContext &ctx, const QString &branchList, const QString &serviceList, QDate date)
{
    const MenuSelection sel =
        readSelection(ctx.storage, ctx.operatorCode, protocol::nameOf<protocol::aprov_card_fili::GetRestricoesMes>(),
                      branchList, serviceList);
    const QDate month(date.year(), date.month(), 1);
    wire::ValueList broken;
    // With no branch the IN list below would have no placeholder in it, so the empty answer is
    // given at once.
    if (sel.branches.isEmpty())
        return broken;
    // The month goes first because its question mark precedes those of the IN list.
    QVariantList params{month};
    for (const QString &b : sel.branches)
        params << b;
    // only the menus that have restrictions at all are judged
    QSqlQuery q = ctx.storage.exec(
        QStringLiteral("SELECT DISTINCT m.CDFILIAL, m.CDSERVFILI FROM CARDMES m"
                       " JOIN RESTRCONTR r ON r.CDFILIAL = m.CDFILIAL AND r.CDSERVFILI = m.CDSERVFILI"
                       " WHERE m.DTMESCARD = ? AND m.CDFILIAL IN (%1) ORDER BY m.CDFILIAL, m.CDSERVFILI")
            .arg(modules::placeholders(sel.branches.size())),
        params);
    // The keys are copied and the query is finished before the judging starts, since that works on
    // the same storage.
    QList<std::pair<QString, QString>> menus;
    while (q.next())
        menus.append({q.value(0).toString(), q.value(1).toString()});
    q.finish();
    for (const auto &[branch, service] : std::as_const(menus)) {
        // The SQL narrows by branch alone; the services asked for are applied here. A key is both
        // codes joined, so branch 0001 and service 010 give 0001010.
        if (sel.includes(branch, service) && modules::menuBreaksRestrictions(ctx.storage, branch, service, month))
            broken << wire::Value(branch + service);
    }
    return broken;
}

wire::Value GetDetalheCusto(CallContext &ctx, const QString &branch, const QString &serviceCode, QDate date,
                            const QString &costType)
{
    const QString service = serviceCode.trimmed();
    const QDate month(date.year(), date.month(), 1);
    modules::requireBranch(ctx.storage, ctx.operatorCode, branch);
    modules::requireMenu(ctx.storage, branch, service, month);
    {
        // The cached statement is kept by the storage, so it is finished before the throw can
        // leave this block.
        QSqlQuery &q =
            ctx.storage.execCached(QStringLiteral("SELECT 1 FROM TIPOCUSTO WHERE CDTIPOCUSTO = ?"), {costType});
        const bool known = q.next();
        q.finish();
        if (!known)
            throw CallError(wire::ErrBadArguments, QStringLiteral("Tipo de custo %1 não cadastrado.").arg(costType));
    }
    // These follow the order of the question marks in the common prefix. The texts appended to it
    // must add no question mark of their own, which is why the row limits are inserted with arg().
    const QVariantList params{costType, branch, service, month};
    const QString menuCost = menuCostAndExcess();

    wire::DataPacket summary;
    // The first six fields stand in the order of the SELECT below, because the loop uses one index
    // for both the column and its type. IDFORAMETA is worked out here and added last.
    summary.fields = {field(QStringLiteral("QTREFEICOES"), FieldType::Integer),
                      field(QStringLiteral("VRCUSTPRODMAT"), FieldType::Float),
                      field(QStringLiteral("VRCUSTPADR"), FieldType::Float),
                      field(QStringLiteral("DIFECUSTO"), FieldType::Float),
                      field(QStringLiteral("VRPEMAXDIFPLAPA"), FieldType::Float),
                      field(QStringLiteral("VRPEMINDIFPLAPA"), FieldType::Float),
                      field(QStringLiteral("IDFORAMETA"), FieldType::FixedString, 1)};
    {
        QSqlQuery q = ctx.storage.exec(
            menuCost
                + QStringLiteral(
                    "SELECT QTREFEICOES, VRCUSTPRODMAT, VRCUSTPADR, DIFECUSTO, VRPEMAXDIFPLAPA, VRPEMINDIFPLAPA"
                    " FROM menucost"),
            params);
        if (!q.next())
            throw CallError(QStringLiteral("GetDetalheCusto: o custo do cardápio não foi calculado."));
        wire::Row row;
        for (int i = 0; i < 6; ++i)
            row.push_back(modules::columnValue(q, i, summary.fields[i].type));
        // without a target nothing is outside it
        row.push_back(q.isNull(2) ? wire::Value()
                                  : wire::Value(rules::isOutsideTarget(q.value(3).toDouble(), q.value(4).toDouble(),
                                                                       q.value(5).toDouble())
                                                    ? QStringLiteral("S")
                                                    : QStringLiteral("N")));
        summary.rows.push_back(std::move(row));
    }

    // Ranked by excess per meal, not per day, with the earlier date first on a tie. The day with
    // 100 meals, a cost of 560 and a standard of 5 shows 5.60 per meal, 0.60 above, which is 12
    // percent.
    QSqlQuery days = ctx.storage.exec(
        menuCost
            + QStringLiteral("SELECT a.DTCARDAPIO, a.QTREFEICAO, a.VRCUSTO / a.QTREFEICAO, a.VREXCESSO / a.QTREFEICAO,"
                             "        a.VREXCESSO / a.QTREFEICAO / a.VRCUSTPADR * 100"
                             "   FROM above a ORDER BY 4 DESC, 1 LIMIT %1")
                  .arg(MostCostlyDays),
        params);
    wire::DataPacket dayRows = modules::packetFromQuery(
        days,
        {field(QStringLiteral("DTCARDAPIO"), FieldType::Date), field(QStringLiteral("QTREFEICAO"), FieldType::Integer),
         field(QStringLiteral("VRCUSTREFEICAO"), FieldType::Float),
         field(QStringLiteral("VRACIMAPADR"), FieldType::Float), field(QStringLiteral("DIFECUSTO"), FieldType::Float)});

    // a day's excess is shared among its products by their cost that day
    QSqlQuery products = ctx.storage.exec(
        menuCost
            + QStringLiteral(", excess AS (SELECT SUM(VREXCESSO) AS VREXCESSO FROM above)"
                             " SELECT i.CDPRODUTO, p.NMPRODUTO, p.CDUNIDADE, SUM(i.QTTOTAL),"
                             "        SUM(i.QTTOTAL * i.VRCUSTUNIT) / SUM(i.QTTOTAL),"
                             "        SUM(i.QTTOTAL * i.VRCUSTUNIT / a.VRCUSTO * a.VREXCESSO) / e.VREXCESSO * 100"
                             "   FROM items i JOIN above a ON a.DTCARDAPIO = i.DTCARDAPIO"
                             "   JOIN PRODUTO p ON p.CDPRODUTO = i.CDPRODUTO CROSS JOIN excess e"
                             "  WHERE i.VRCUSTUNIT IS NOT NULL AND i.QTTOTAL > 0"
                             "  GROUP BY i.CDPRODUTO, p.NMPRODUTO, p.CDUNIDADE, e.VREXCESSO"
                             "  ORDER BY 6 DESC, 1 LIMIT %1")
                  .arg(DrivingProducts),
        params);
    // Shares work like this: a product costing 280 on a day that cost 560 and exceeded by 60 takes
    // 30 of that excess; if the excess of all days is 120, it shows 25 percent. Quantities and the
    // quantity-weighted unit price cover the days above the standard, not the whole month. The
    // list is cut off, so its shares can add up to less than 100.
    wire::DataPacket productRows = modules::packetFromQuery(
        products,
        {field(QStringLiteral("CDPRODUTO"), FieldType::String, 10),
         field(QStringLiteral("NMPRODUTO"), FieldType::String, 60),
         field(QStringLiteral("CDUNIDADE"), FieldType::String, 3), field(QStringLiteral("QTPRODUTO"), FieldType::Float),
         field(QStringLiteral("VRCUSTUNIT"), FieldType::Float), field(QStringLiteral("VRPARTDIF"), FieldType::Float)});

    // Taken from all days of the menu, not just those above the standard. Days are counted as
    // distinct because a product can appear more than once in a day.
    QSqlQuery unpriced = ctx.storage.exec(
        menuCost
            + QStringLiteral("SELECT i.CDPRODUTO, p.NMPRODUTO, COUNT(DISTINCT i.DTCARDAPIO)"
                             "   FROM items i JOIN PRODUTO p ON p.CDPRODUTO = i.CDPRODUTO"
                             "  WHERE i.VRCUSTUNIT IS NULL GROUP BY i.CDPRODUTO, p.NMPRODUTO ORDER BY 1"),
        params);
    wire::DataPacket unpricedRows = modules::packetFromQuery(unpriced,
                                                             {field(QStringLiteral("CDPRODUTO"), FieldType::String, 10),
                                                              field(QStringLiteral("NMPRODUTO"), FieldType::String, 60),
                                                              field(QStringLiteral("QTDIAS"), FieldType::Integer)});

    // The receiver tells the packets apart by position alone.
    return wire::ValueList{wire::Value(std::move(summary)), wire::Value(std::move(dayRows)),
                           wire::Value(std::move(productRows)), wire::Value(std::move(unpricedRows))};
}

} // namespace server::aprov_card_fili
