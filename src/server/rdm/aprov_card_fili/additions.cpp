#include "server/rdm/aprov_card_fili/additions.h"

#include "server/rdm/aprov_card_fili/contract_restrictions.h"
#include "server/rdm/aprov_card_fili/cost_calculation.h"
#include "server/rdm/common/branch_access.h"
#include "server/storage/storage.h"

#include <QSqlQuery>

namespace server::aprov_card_fili {

wire::Value GetRestricoesMes(CallContext &ctx, const wire::ValueList &args)
{
    const MenuSelection sel = readSelection(ctx.storage, ctx.operatorCode, QStringLiteral("GetRestricoesMes"),
                                            args[0].toText(), args[1].toText());
    const QDate date = args[2].toDate();
    const QDate month(date.year(), date.month(), 1);
    wire::ValueList broken;
    if (sel.branches.isEmpty())
        return broken;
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
    QList<std::pair<QString, QString>> menus;
    while (q.next())
        menus.append({q.value(0).toString(), q.value(1).toString()});
    q.finish();
    for (const auto &[branch, service] : std::as_const(menus)) {
        if (sel.includes(branch, service) && modules::menuBreaksRestrictions(ctx.storage, branch, service, month))
            broken << wire::Value(branch + service);
    }
    return broken;
}

} // namespace server::aprov_card_fili
