#include "server/rdm/aprov_card_fili/cost_calculation.h"

#include "server/rdm/common/branch_access.h"

#include "rules/code_list.h"
#include "server/call/call_context.h"
#include "server/call/call_error.h"
#include "server/storage/dialect.h"
#include "server/storage/planning_schema.h"
#include "server/storage/storage.h"
#include "server/storage/transaction.h"

#include "protocol/aprov_card_fili.h"
#include "wire/message.h"

#include <QSqlQuery>

namespace server {

namespace {

constexpr int BranchWidth = 4;
constexpr int ServiceWidth = 5;     // CDSERVFILI
constexpr size_t InsertBatch = 100; // rows per INSERT: 900 values, well below both databases' limits

QString monthText(QDate month) { return month.toString(QStringLiteral("MM/yyyy")); }

// The first eight columns of q: branch, service, month, planned, standard, difference, upper, lower.
CostRow costRow(const QSqlQuery &q)
{
    CostRow r;
    r.branch = q.value(0).toString();
    r.service = q.value(1).toString();
    r.month = q.value(2).toDate();
    r.planned = q.value(3).toDouble();
    r.standard = q.value(4).toDouble();
    r.difference = q.value(5).toDouble();
    r.upper = q.value(6).toDouble();
    r.lower = q.value(7).toDouble();
    return r;
}

} // namespace

void MenuSelection::addBranch(const QString &branch)
{
    if (!m_branches.contains(branch)) {
        m_branches.insert(branch);
        branches << branch;
    }
}

void MenuSelection::addService(const QString &key)
{
    if (!m_services.contains(key)) {
        m_services.insert(key);
        services << key;
    }
}

bool MenuSelection::includes(const QString &branch, const QString &service) const
{
    if (!m_branches.contains(branch))
        return false;
    return allServices || m_services.contains(branch + service);
}

MenuSelection readSelection(Storage &storage, const QString &operatorCode, const QString &method,
                            const QString &branchList, const QString &serviceList)
{
    const rules::CodeList branches = modules::parseBranchList(branchList);
    const rules::CodeList services = modules::parseServiceList(serviceList);

    MenuSelection sel;
    QSet<QString> linked;
    {
        QSqlQuery &q = storage.execCached(
            QStringLiteral("SELECT DISTINCT CDFILIAL FROM FILIOPERVIGENTE WHERE CDOPERADOR = ? ORDER BY CDFILIAL"),
            {operatorCode});
        while (q.next()) {
            const QString b = q.value(0).toString();
            linked.insert(b);
            if (branches.all)
                sel.addBranch(b);
        }
        q.finish();
    }
    const auto requireLinked = [&](const QString &b) {
        if (!linked.contains(b))
            throw CallError(wire::ErrForbidden,
                            QStringLiteral("Filial %1 não está liberada para o operador %2.").arg(b, operatorCode));
    };
    for (const QString &b : branches.codes) {
        requireLinked(b);
        sel.addBranch(b);
    }
    sel.allServices = services.all;
    for (const QString &key : services.codes) {
        const QString b = key.left(BranchWidth);
        requireLinked(b);
        if (!sel.hasBranch(b))
            throw CallError(wire::ErrBadArguments,
                            QStringLiteral("%1: o serviço %2 da filial %3 não pertence às filiais informadas.")
                                .arg(method, key.mid(BranchWidth), b));
        sel.addService(key);
    }
    return sel;
}

std::vector<CostRow> CostCalculation::compute(Storage &storage, const QString &operatorCode,
                                              const MenuSelection &selection, QDate first, QDate last,
                                              const QString &costType)
{
    std::vector<CostRow> rows;
    if (selection.branches.isEmpty() || (!selection.allServices && selection.services.isEmpty()))
        return rows;

    {
        QSqlQuery &q =
            storage.execCached(QStringLiteral("SELECT NMTIPOCUSTO FROM TIPOCUSTO WHERE CDTIPOCUSTO = ?"), {costType});
        const bool known = q.next();
        q.finish();
        if (!known)
            throw CostError(QStringLiteral("Tipo de custo %1 não cadastrado.").arg(costType));
    }

    const QDate fromMonth(first.year(), first.month(), 1);
    QVariantList params{fromMonth, last, operatorCode};
    const Dialect &dialect = storage.dialect();
    QString filter = modules::inCodes(dialect, QStringLiteral("m.CDFILIAL"), selection.branches, params);
    if (!selection.allServices)
        filter += modules::inCodes(dialect, QStringLiteral("(m.CDFILIAL || m.CDSERVFILI)"), selection.services, params);

    // The unit cost in force on an item's day. On SQLite it is looked up once per product and
    // day of the months (a few thousand look-ups where a company's items are a million) and
    // joined; PostgreSQL, which hashed that join's million items, looks it up per item in
    // index order, so that the days stream into their sums without a sort.
    QString units;
    QString unitCost;
    if (dialect.isSqlite()) {
        const QDate lastDay = QDate(last.year(), last.month(), 1).addMonths(1).addDays(-1);
        params << fromMonth << lastDay << costType;
        units = QStringLiteral(
            " calendar(DIA) AS (SELECT date(?) UNION ALL SELECT date(DIA, '+1 day') FROM calendar WHERE DIA < date(?)),"
            " units AS MATERIALIZED ("
            "  SELECT p.CDPRODUTO, CAST(d.DIA AS TEXT) AS DIA,"
            "         (SELECT c.VRCUSTUNIT FROM CUSTPROD c"
            "           WHERE c.CDPRODUTO = p.CDPRODUTO AND c.CDTIPOCUSTO = p.CDTIPOCUSTO AND c.DTINIVIGE <= d.DIA"
            "           ORDER BY c.DTINIVIGE DESC LIMIT 1) AS VRCUSTUNIT"
            "    FROM (SELECT DISTINCT CDPRODUTO, CDTIPOCUSTO FROM CUSTPROD WHERE CDTIPOCUSTO = ?) p CROSS JOIN calendar d),");
        unitCost = QStringLiteral(" LEFT JOIN units u ON u.CDPRODUTO = i.CDPRODUTO AND u.DIA = i.DTCARDAPIO");
    } else {
        params << costType;
        unitCost =
            QStringLiteral(" LEFT JOIN LATERAL (SELECT c.VRCUSTUNIT FROM CUSTPROD c"
                           "   WHERE c.CDPRODUTO = i.CDPRODUTO AND c.CDTIPOCUSTO = ? AND c.DTINIVIGE <= i.DTCARDAPIO"
                           "   ORDER BY c.DTINIVIGE DESC LIMIT 1) u ON TRUE");
    }

    // The month's food cost: each item's quantity per person times its meals times the unit
    // cost in force on its day; the meals served: the greatest count of each day, summed. One
    // pass over the items in key order sums each menu's days; the menus sum their days.
    const QString sql =
        QStringLiteral(
            "WITH RECURSIVE menus AS ("
            "  SELECT m.CDFILIAL, m.CDSERVFILI, m.DTMESCARD FROM CARDMES m"
            "   WHERE m.DTMESCARD BETWEEN ? AND ?"
            "     AND EXISTS (SELECT 1 FROM FILIOPERVIGENTE f WHERE f.CDFILIAL = m.CDFILIAL AND f.CDOPERADOR = ?)"
            "     AND EXISTS (SELECT 1 FROM SERVICO s WHERE s.CDFILIAL = m.CDFILIAL AND s.CDSERVFILI = m.CDSERVFILI"
            "                  AND s.IDSERVATIV = 'S' AND s.IDCARDDESCENTR = 'S')%1),"
            "%2"
            " days AS MATERIALIZED ("
            "  SELECT i.CDFILIAL, i.CDSERVFILI, i.DTMESCARD, SUM(i.QTPERCAPITA * i.QTREFEICAO * u.VRCUSTUNIT) AS VRCUSTO,"
            "         MAX(i.QTREFEICAO) AS QTREFEICAO, MIN(CASE WHEN u.VRCUSTUNIT IS NULL THEN i.CDPRODUTO END) AS CDPRODSEMCUSTO"
            "    FROM menus m JOIN ITEMCARD i"
            "      ON i.CDFILIAL = m.CDFILIAL AND i.CDSERVFILI = m.CDSERVFILI AND i.DTMESCARD = m.DTMESCARD%3"
            "   GROUP BY i.CDFILIAL, i.CDSERVFILI, i.DTMESCARD, i.DTCARDAPIO),"
            " costs AS ("
            "  SELECT CDFILIAL, CDSERVFILI, DTMESCARD, SUM(VRCUSTO) AS VRCUSTO, SUM(QTREFEICAO) AS QTREFEICOES,"
            "         MIN(CDPRODSEMCUSTO) AS CDPRODSEMCUSTO"
            "    FROM days GROUP BY CDFILIAL, CDSERVFILI, DTMESCARD),"
            " planned AS ("
            "  SELECT m.CDFILIAL, m.CDSERVFILI, m.DTMESCARD, c.CDPRODSEMCUSTO,"
            "         CASE WHEN COALESCE(c.QTREFEICOES, 0) > 0 THEN c.VRCUSTO / c.QTREFEICOES ELSE 0 END AS VRCUSTPRODMAT"
            "    FROM menus m"
            "    LEFT JOIN costs c ON c.CDFILIAL = m.CDFILIAL AND c.CDSERVFILI = m.CDSERVFILI AND c.DTMESCARD = m.DTMESCARD)"
            " SELECT p.CDFILIAL, p.CDSERVFILI, p.DTMESCARD, p.VRCUSTPRODMAT, COALESCE(t.VRCUSTPADR, 0),"
            "        COALESCE((p.VRCUSTPRODMAT - t.VRCUSTPADR) / t.VRCUSTPADR * 100, 0) AS DIFECUSTO,"
            "        COALESCE(t.VRPEMAXDIFPLAPA, 0), COALESCE(t.VRPEMINDIFPLAPA, 0), p.CDPRODSEMCUSTO"
            "   FROM planned p"
            "   LEFT JOIN METACUSTO t ON t.CDFILIAL = p.CDFILIAL AND t.CDSERVFILI = p.CDSERVFILI"
            "  ORDER BY p.CDFILIAL, p.CDSERVFILI, p.DTMESCARD")
            .arg(filter, units, unitCost);

    QSqlQuery q = storage.exec(sql, params);
    while (q.next()) {
        CostRow r = costRow(q);
        if (!q.isNull(8)) {
            const QString product = q.value(8).toString();
            QSqlQuery p = storage.exec(QStringLiteral("SELECT NMPRODUTO FROM PRODUTO WHERE CDPRODUTO = ?"), {product});
            const QString name = p.next() ? p.value(0).toString() : QString();
            throw CostError(QStringLiteral("Produto %1 - %2 sem custo unitário no tipo de custo %3 em %4"
                                           " (filial %5, serviço %6).")
                                .arg(product, name, costType, monthText(r.month), r.branch, r.service));
        }
        // a service without a target (no METACUSTO row) has nothing to be outside of: its
        // standard, difference and tolerances are 0, which the target rule reads as inside
        rows.push_back(std::move(r));
    }
    return rows;
}

QString CostCalculation::store(Storage &storage, const QString &sessionDigest, const QString &operatorCode,
                               const QString &costType, QDate first, QDate last, const std::vector<CostRow> &rows,
                               const QString &adding)
{
    Transaction tx(storage);
    QString number = adding;
    if (adding.isEmpty()) {
        number = nextNumber(storage, QLatin1String(kCalculationCounter));
        storage.exec(
            QStringLiteral("INSERT INTO CONSPLAN (NRCONSPLAN, DSHASHSESSAO, CDOPERADOR, CDTIPOCUSTO, DTINICIAL,"
                           " DTFINAL, DTCRIACAO) VALUES (?, ?, ?, ?, ?, ?, %1)")
                .arg(storage.dialect().now()),
            {number, sessionDigest, operatorCode, costType, first, last});
    } else {
        QSqlQuery q = storage.exec(QStringLiteral("SELECT 1 FROM CONSPLAN WHERE NRCONSPLAN = ? AND DSHASHSESSAO = ?"
                                                  " AND CDTIPOCUSTO = ? AND DTINICIAL = ? AND DTFINAL = ?"),
                                   {adding, sessionDigest, costType, first, last});
        if (!q.next())
            throw CallError(wire::ErrBadArguments,
                            QStringLiteral("GetCustoMedio: o cálculo %1 não é desta sessão, ou é de outro tipo de custo"
                                           " ou de outro período.")
                                .arg(adding));
    }
    const QString head =
        QStringLiteral("INSERT INTO CUSTCONSPLAN (NRCONSPLAN, CDFILIAL, CDSERVFILI, DTMESCARD,"
                       " VRCUSTPRODMAT, VRCUSTPADR, DIFECUSTO, VRPEMAXDIFPLAPA, VRPEMINDIFPLAPA) VALUES ");
    for (size_t from = 0; from < rows.size(); from += InsertBatch) {
        const size_t to = std::min(rows.size(), from + InsertBatch);
        QString sql = head;
        QVariantList params;
        params.reserve(qsizetype(to - from) * 9);
        for (size_t i = from; i < to; ++i) {
            const CostRow &r = rows[i];
            sql += i == from ? QStringLiteral("(?, ?, ?, ?, ?, ?, ?, ?, ?)")
                             : QStringLiteral(", (?, ?, ?, ?, ?, ?, ?, ?, ?)");
            params << number << r.branch << r.service << r.month << r.planned << r.standard << r.difference << r.upper
                   << r.lower;
        }
        storage.exec(sql + QStringLiteral(" ON CONFLICT DO NOTHING"), params);
    }
    tx.commit();
    return number;
}

std::vector<CostRow> CostCalculation::load(Storage &storage, const QString &sessionDigest, const QString &number)
{
    std::vector<CostRow> rows;
    QSqlQuery q = storage.exec(
        QStringLiteral("SELECT c.CDFILIAL, c.CDSERVFILI, c.DTMESCARD, c.VRCUSTPRODMAT, c.VRCUSTPADR, c.DIFECUSTO,"
                       " c.VRPEMAXDIFPLAPA, c.VRPEMINDIFPLAPA"
                       " FROM CUSTCONSPLAN c JOIN CONSPLAN p ON p.NRCONSPLAN = c.NRCONSPLAN"
                       " WHERE c.NRCONSPLAN = ? AND p.DSHASHSESSAO = ?"
                       " ORDER BY c.CDFILIAL, c.CDSERVFILI, c.DTMESCARD"),
        {number, sessionDigest});
    while (q.next())
        rows.push_back(costRow(q));
    return rows;
}

wire::DataPacket CostCalculation::packet(const std::vector<CostRow> &rows)
{
    using wire::FieldType;
    wire::DataPacket p;
    p.fields = {
        {QStringLiteral("CDFILIAL"), FieldType::String, 4},
        {QStringLiteral("CDSERVFILI"), FieldType::String, 5},
        {QStringLiteral("VRPEMAXDIFPLAPA"), FieldType::Float, 0},
        {QStringLiteral("VRPEMINDIFPLAPA"), FieldType::Float, 0},
        {QStringLiteral("DTMESCARD"), FieldType::DateTime, 0},
        {QStringLiteral("VRCUSTPRODMAT"), FieldType::Float, 0},
        {QStringLiteral("VRCUSTPADR"), FieldType::Float, 0},
        {QStringLiteral("DIFECUSTO"), FieldType::Float, 0},
    };
    p.rows.reserve(rows.size());
    for (const CostRow &r : rows) {
        p.rows.push_back(wire::Row{wire::Value(r.branch), wire::Value(r.service), wire::Value(r.upper),
                                   wire::Value(r.lower), wire::Value(r.month.startOfDay()), wire::Value(r.planned),
                                   wire::Value(r.standard), wire::Value(r.difference)});
    }
    return p;
}

namespace aprov_card_fili {

wire::Value GetCustoMedio(CallContext &ctx, const QString &branchList, const QString &serviceList, QDate first,
                          QDate last, const QString &, const QString &costType, const wire::ValueList &more)
{
    const QString method = protocol::nameOf<protocol::aprov_card_fili::GetCustoMedio>();
    if (last < first)
        throw CallError(wire::ErrBadArguments,
                        QStringLiteral("%1: o último dia (%2) é anterior ao primeiro (%3).")
                            .arg(method, last.toString(Qt::ISODate), first.toString(Qt::ISODate)));
    const MenuSelection sel = readSelection(ctx.storage, ctx.operatorCode, method, branchList,
                                            modules::reportServiceList(branchList, serviceList));
    if (more.size() > 1 || (more.size() == 1 && (!more[0].isText() || more[0].toText().size() != 10)))
        throw CallError(
            wire::ErrBadArguments,
            QStringLiteral("%1: o sétimo argumento, opcional, é o número de um cálculo (10 caracteres).").arg(method));
    const QString adding = more.isEmpty() ? QString() : more[0].toText();
    try {
        const std::vector<CostRow> rows =
            CostCalculation::compute(ctx.storage, ctx.operatorCode, sel, first, last, costType);
        const QString number = CostCalculation::store(ctx.storage, ctx.sessionDigest, ctx.operatorCode, costType, first,
                                                      last, rows, adding);
        return wire::Value(wire::ValueList{number, CostCalculation::packet(rows)});
    } catch (const CostError &e) {
        // the screen shows element 0 when it is not a calculation number
        return wire::Value(wire::ValueList{e.message(), CostCalculation::packet({})});
    }
}

wire::Value DelConsplan(CallContext &ctx)
{
    // the calculation's cost rows go with it (ON DELETE CASCADE)
    ctx.storage.exec(QStringLiteral("DELETE FROM CONSPLAN WHERE NRCONSPLAN ="
                                    " (SELECT MAX(NRCONSPLAN) FROM CONSPLAN WHERE DSHASHSESSAO = ?)"),
                     {ctx.sessionDigest});
    return wire::Value(QString());
}

} // namespace aprov_card_fili

} // namespace server
