/*
 * Builds the SQL text that prices menus per meal and judges them against their service's target;
 * no query runs here. The steps build on one another: each item takes the latest cost in force on
 * its day, items add up to days, days to the menu's totals, and the cost per meal is then set
 * beside the target. The condition for menus outside the target reads the rows that this clause
 * ends with, so it belongs in a query that starts with the clause.
 */
#include "server/rdm/aprov_card_fili/domain/menu_cost.h"

namespace server::aprov_card_fili {

QString menuCostWith(const QString &menusSelect)
{
    // An item of 0.2 for 100 meals at 10.00 costs 200, another of 0.1 for 80 meals at 12.50 costs
    // 100. The day has 100 meals, the greatest count and not the sum, and costs 300: 3.00 a meal,
    // which against a target of 2.50 gives a DIFECUSTO of 20. SUM skips items without a cost, and
    // COALESCE gives 0 for a day with no priced item. The left joins from menus keep a menu that
    // has no items or no target.
    return QStringLiteral(
               "WITH menus AS (%1),"
               " items AS ("
               "  SELECT i.CDFILIAL, i.CDSERVFILI, i.DTMESCARD, i.DTCARDAPIO, i.CDPRODUTO, i.QTREFEICAO,"
               "         i.QTPERCAPITA * i.QTREFEICAO AS QTTOTAL,"
               "         (SELECT c.VRCUSTUNIT FROM CUSTPROD c"
               "           WHERE c.CDPRODUTO = i.CDPRODUTO AND c.CDTIPOCUSTO = m.CDTIPOCUSTO AND c.DTINIVIGE <= i.DTCARDAPIO"
               "           ORDER BY c.DTINIVIGE DESC LIMIT 1) AS VRCUSTUNIT"
               // CROSS JOIN: SQLite then reads the items of each menu by the key instead of
               // scanning every item of every month (PostgreSQL plans it as the join it is)
               "    FROM menus m CROSS JOIN ITEMCARD i"
               "   WHERE i.CDFILIAL = m.CDFILIAL AND i.CDSERVFILI = m.CDSERVFILI AND i.DTMESCARD = m.DTMESCARD),"
               " days AS ("
               "  SELECT CDFILIAL, CDSERVFILI, DTMESCARD, DTCARDAPIO, MAX(QTREFEICAO) AS QTREFEICAO,"
               "         COALESCE(SUM(QTTOTAL * VRCUSTUNIT), 0.0) AS VRCUSTO"
               "    FROM items GROUP BY CDFILIAL, CDSERVFILI, DTMESCARD, DTCARDAPIO),"
               " totals AS ("
               "  SELECT CDFILIAL, CDSERVFILI, DTMESCARD, SUM(QTREFEICAO) AS QTREFEICOES, SUM(VRCUSTO) AS VRCUSTO"
               "    FROM days GROUP BY CDFILIAL, CDSERVFILI, DTMESCARD),"
               " target AS ("
               "  SELECT m.CDFILIAL, m.CDSERVFILI, m.DTMESCARD, t.VRCUSTPADR, t.VRPEMAXDIFPLAPA, t.VRPEMINDIFPLAPA"
               "    FROM menus m JOIN METACUSTO t ON t.CDFILIAL = m.CDFILIAL AND t.CDSERVFILI = m.CDSERVFILI),"
               " planned AS ("
               "  SELECT m.CDFILIAL, m.CDSERVFILI, m.DTMESCARD, COALESCE(s.QTREFEICOES, 0) AS QTREFEICOES,"
               "         CASE WHEN s.QTREFEICOES > 0 THEN s.VRCUSTO / s.QTREFEICOES ELSE 0.0 END AS VRCUSTPRODMAT"
               "    FROM menus m LEFT JOIN totals s"
               "      ON s.CDFILIAL = m.CDFILIAL AND s.CDSERVFILI = m.CDSERVFILI AND s.DTMESCARD = m.DTMESCARD),"
               " menucost AS ("
               "  SELECT p.CDFILIAL, p.CDSERVFILI, p.DTMESCARD, p.QTREFEICOES, p.VRCUSTPRODMAT, t.VRCUSTPADR,"
               "         (p.VRCUSTPRODMAT - t.VRCUSTPADR) / t.VRCUSTPADR * 100 AS DIFECUSTO,"
               "         t.VRPEMAXDIFPLAPA, t.VRPEMINDIFPLAPA"
               "    FROM planned p LEFT JOIN target t"
               "      ON t.CDFILIAL = p.CDFILIAL AND t.CDSERVFILI = p.CDSERVFILI AND t.DTMESCARD = p.DTMESCARD)")
        .arg(menusSelect);
}

QString outsideTarget(const QString &alias)
{
    // The first WHEN that holds decides. With a maximum of 5 and a minimum of 10, a difference of
    // +8 is outside by the third test, -8 is inside, and -12 is outside by the fourth. Two limits
    // of zero or less switch the judgement off. Without a target the columns are null, no WHEN
    // holds and the result is 0.
    return QStringLiteral("(CASE WHEN %1.DIFECUSTO = 0 THEN 0"
                          " WHEN %1.VRPEMAXDIFPLAPA <= 0 AND %1.VRPEMINDIFPLAPA <= 0 THEN 0"
                          " WHEN %1.VRPEMAXDIFPLAPA < %1.DIFECUSTO THEN 1"
                          " WHEN ABS(%1.DIFECUSTO) > %1.VRPEMINDIFPLAPA THEN 1 ELSE 0 END = 1)")
        .arg(alias);
}

} // namespace server::aprov_card_fili
