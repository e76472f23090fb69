/*
 * Lists what happened to a month's menu items after the branch's last approval. The operator's
 * branch and the menu are checked first, then one query reads the approval and the history number
 * it had reached, and a second query takes the history rows above that number. The number links
 * the two reads, so changes are selected by sequence and not by comparing times. The answer has
 * the same three parts whether or not the menu is approved.
 */
#include "server/rdm/aprov_card_fili/menu_changes.h"

#include "server/rdm/aprov_card_fili/aprov_card_read.h"
#include "server/rdm/common/branch_access.h"
#include "server/rdm/common/packet_query.h"

#include "server/storage/storage.h"
#include "wire/message.h"

#include <QSqlQuery>

namespace server::aprov_card_fili {

using modules::field;
using wire::FieldType;

wire::Value GetAlteracoesCardapio(CallContext &ctx, const QString &branch, const QString &serviceCode, QDate date)
{
    const QString service = serviceCode.trimmed();
    // Menus are keyed by the first day of their month, so 2024-03-17 looks for 2024-03-01.
    const QDate month(date.year(), date.month(), 1);
    modules::requireBranch(ctx.storage, ctx.operatorCode, branch);
    modules::requireMenu(ctx.storage, branch, service, month);

    // The subquery takes the newest 'A' entry of the log, since a menu approved twice has two and
    // the earlier mark would bring back changes already seen. The left join keeps the menu's row
    // when the approver has no OPERADOR record; the name is then empty.
    QSqlQuery menu = ctx.storage.exec(
        QStringLiteral("SELECT c.DTAPROCARDFILI, o.NMOPERADOR,"
                       " (SELECT la.NRULTHISTITEM FROM LOGAPROVCARD la WHERE la.CDFILIAL = c.CDFILIAL"
                       "   AND la.CDSERVFILI = c.CDSERVFILI AND la.DTMESCARD = c.DTMESCARD AND la.IDACAO = 'A'"
                       "   ORDER BY la.NRLOGAPROVCARD DESC LIMIT 1)"
                       " FROM CARDMES c LEFT JOIN OPERADOR o ON o.CDOPERADOR = c.CDOPERAPROCARDFILI"
                       " WHERE c.CDFILIAL = ? AND c.CDSERVFILI = ? AND c.DTMESCARD = ?"),
        {branch, service, month});
    menu.next();
    const wire::Value approvedAt = modules::columnValue(menu, 0, FieldType::DateTime);
    const QString approvedBy = menu.value(1).toString();
    const qlonglong seen = menu.value(2).toLongLong(); // null: an approval without a log entry saw none

    QList<wire::FieldDef> fields = {
        field(QStringLiteral("DTCARDAPIO"), FieldType::DateTime),
        field(QStringLiteral("CDPRODUTO"), FieldType::String, 10),
        field(QStringLiteral("NMPRODUTO"), FieldType::String, 60),
        field(QStringLiteral("CDUNIDADE"), FieldType::String, 3),
        field(QStringLiteral("QTPERCAPITAANT"), FieldType::Float),
        field(QStringLiteral("QTPERCAPITANOVA"), FieldType::Float),
        field(QStringLiteral("QTREFEICAOANT"), FieldType::Integer),
        field(QStringLiteral("QTREFEICAONOVA"), FieldType::Integer),
        field(QStringLiteral("DTALTERACAO"), FieldType::DateTime),
        field(QStringLiteral("DSAUTOR"), FieldType::String, 63),
    };
    // Without an approval there is no point to count from, though the log may still hold an older
    // mark, so the history is not read. The packet still carries its field definitions.
    if (approvedAt.isNull()) {
        wire::DataPacket none;
        none.fields = fields;
        return wire::ValueList{approvedAt, QString(), wire::Value(std::move(none))};
    }
    // With 41 as the mark, rows 42 and 43 are returned and 41 is not.
    QSqlQuery q = ctx.storage.exec(
        QStringLiteral(
            "SELECT h.DTCARDAPIO, h.CDPRODUTO, p.NMPRODUTO, p.CDUNIDADE, h.QTPERCAPITAANT, h.QTPERCAPITANOVA,"
            " h.QTREFEICAOANT, h.QTREFEICAONOVA, h.DTALTERACAO, COALESCE(h.CDOPERADOR, h.NMUSUARIOBD, '')"
            " FROM HISTITEMCARD h LEFT JOIN PRODUTO p ON p.CDPRODUTO = h.CDPRODUTO"
            " WHERE h.CDFILIAL = ? AND h.CDSERVFILI = ? AND h.DTMESCARD = ? AND h.NRHISTITEMCARD > ?"
            " ORDER BY h.NRHISTITEMCARD"),
        {branch, service, month, seen});
    return wire::ValueList{approvedAt, approvedBy, wire::Value(modules::packetFromQuery(q, std::move(fields)))};
}

} // namespace server::aprov_card_fili
