#pragma once
// The planned cost per meal of menus against their service's target, as SQL common to the
// explanation of one menu's cost (GetDetalheCusto) and the web board's "Meta de custo" column,
// so that the two judge a menu alike.

#include <QString>

namespace server::aprov_card_fili {

// A WITH clause over the menus given by menusSelect, a SELECT of CDFILIAL, CDSERVFILI,
// DTMESCARD and CDTIPOCUSTO (the cost type to price the menu under), whose parameters are the
// clause's only ones. It defines, each keyed by the menu (CDFILIAL, CDSERVFILI, DTMESCARD):
//   items    the items with the unit cost in force on their day under the menu's cost type
//            (VRCUSTUNIT, null without one) and QTTOTAL, the quantity per person times meals;
//   days     DTCARDAPIO, QTREFEICAO (the day's greatest count), VRCUSTO (of the priced items);
//   target   the service's VRCUSTPADR, VRPEMAXDIFPLAPA, VRPEMINDIFPLAPA (no row: no target);
//   menucost one row per menu: QTREFEICOES, VRCUSTPRODMAT (0 without meals), VRCUSTPADR,
//            DIFECUSTO (percent), VRPEMAXDIFPLAPA, VRPEMINDIFPLAPA; the last four null
//            without a target.
// Follow it with ", name AS (...)" or " SELECT ...".
QString menuCostWith(const QString &menusSelect);

// A condition true when the menucost row under alias lies outside its target: the judgement of
// rules::isOutsideTarget in SQL, for rows that have a target. No parameters.
QString outsideTarget(const QString &alias);

} // namespace server::aprov_card_fili
