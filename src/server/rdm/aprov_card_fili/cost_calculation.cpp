/*
 * Works out what a set of monthly menus costs per meal, compares each with its service's target
 * and keeps the result for the calling session. A request passes through readSelection, which
 * settles the branches and services, then compute, which walks the menus' items once, then store,
 * which writes the rows under a number, and packet, which shapes them for the screen. The data is
 * read in key order, and both the grouping by menu and the sums by day depend on that order. A
 * cost that cannot be worked out travels as CostError and becomes the text of an ordinary answer,
 * while a refused argument leaves as CallError.
 */
#include "server/rdm/aprov_card_fili/cost_calculation.h"

#include "server/rdm/common/branch_access.h"

#include "rules/code_list.h"
#include "server/call/call_context.h"
#include "server/call/call_error.h"
#include "server/storage/dialect.h"
#include "server/storage/planning_schema.h"
#include "server/storage/row_reader.h"
#include "server/storage/storage.h"
#include "server/storage/transaction.h"

#include "protocol/aprov_card_fili.h"
#include "wire/message.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>

#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>

namespace server {

namespace {

// Splits a service key: the first four characters are the branch and the rest is the service, so
// "000100001" gives "0001" and "00001".
constexpr int BranchWidth = 4;
constexpr int ServiceWidth = 5; // CDSERVFILI

// Used for the error text only; queries are given the date itself.
QString monthText(QDate month) { return month.toString(QStringLiteral("MM/yyyy")); }

// The first eight columns of q: branch, service, month, planned, standard, difference, upper, lower.
CostRow costRow(const QSqlQuery &q)
{
    // The positions follow the SELECT in load, so a column moved there has to move here too.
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

// The unit costs of one cost type: each product's costs in the order of the days they start.
class UnitCosts {
public:
    // Reads every product's costs in one query, so that pricing an item later needs no database
    // call. Costs that start after lastDay are left out, since no item of the chosen months could
    // use them. The sort by product and start day leaves each product's list ascending, which the
    // binary search in on depends on.
    UnitCosts(Storage &storage, const QString &costType, QDate lastDay)
    {
        RowReader q(storage,
                    QStringLiteral("SELECT CDPRODUTO, DTINIVIGE, VRCUSTUNIT FROM CUSTPROD"
                                   " WHERE CDTIPOCUSTO = ? AND DTINIVIGE <= ? ORDER BY CDPRODUTO, DTINIVIGE"),
                    {costType, lastDay});
        while (q.next())
            m_costs[std::string(q.text(0))].push_back({q.day(1), q.real(2)});
    }

    // The cost in force on day: the latest to start on it or before it; null when there is none.
    const double *on(std::string_view product, qint32 day) const
    {
        // Looks the product up by its view, without building a string for every item.
        const auto it = m_costs.find(product);
        if (it == m_costs.end())
            return nullptr;
        const std::vector<Start> &starts = it->second;
        // Finds the first cost that starts after day; the one before it is in force. With starts
        // on days 1, 10 and 20, day 15 stops at 20 and steps back to 10, and day 20 itself takes
        // the cost of 20. If the first start is already later than day, there is nothing to step
        // back to and the answer is null. The pointer leads into m_costs and lasts as long as this
        // object, whose lists do not change after the constructor.
        const auto after =
            std::upper_bound(starts.begin(), starts.end(), day, [](qint32 d, const Start &s) { return d < s.day; });
        return after == starts.begin() ? nullptr : &std::prev(after)->cost;
    }

private:
    struct Start {
        qint32 day;
        double cost;
    };
    // Together with equal_to<>, is_transparent lets the map be searched with a string_view
    // although its keys are strings.
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, std::vector<Start>, Hash, std::equal_to<>> m_costs;
};

// One menu's sums as its items come, in day order: the month's food cost, each item's
// quantity per person times its meals times the unit cost in force on its day, summed a day
// at a time and then over the days; the meals served, the greatest count of each day, summed.
struct MenuSums {
    double cost = 0;
    qint64 meals = 0;
    std::string missing; // the least product without a unit cost

    // Takes one item; the items of a day must arrive together, because a change of day closes the
    // day before. For example, a day with 0.2 x 100 meals x 5.00 and 0.1 x 80 meals x 10.00 costs
    // 100 + 80 = 180 and serves 100 meals, the greater of the two counts, not 180. If the next day
    // adds 120 and 50 meals, the menu ends with cost 300 and 150 meals.
    void item(qint32 d, std::string_view product, double perCapita, qint64 count, const double *unit)
    {
        // m_inDay marks the first item of a menu, so no day number has to stand for "none yet".
        if (!m_inDay || d != m_day) {
            endDay();
            m_inDay = true;
            m_day = d;
            m_meals = count;
        } else {
            m_meals = std::max(m_meals, count);
        }
        // An item without a unit cost still counts towards the day's meals; its product is noted,
        // and the least code wins whatever the order of the days, so the same data names the same
        // product.
        if (unit) {
            m_cost += perCapita * double(count) * *unit;
            m_priced = true;
        } else if (missing.empty() || product < missing) {
            missing = product;
        }
    }

    // Adds the open day to the totals. The last day has no later item to close it, so the caller
    // must call this once more before reading cost and meals. With no open day it does nothing,
    // which covers a menu without items. m_meals needs no reset, since the first item of the next
    // day overwrites it.
    void endDay()
    {
        if (!m_inDay)
            return;
        if (m_priced)
            cost += m_cost;
        meals += m_meals;
        m_inDay = m_priced = false;
        m_cost = 0;
    }

private:
    bool m_inDay = false;
    bool m_priced = false;
    qint32 m_day = 0;
    double m_cost = 0;
    qint64 m_meals = 0;
};

// The column order both insert functions follow: the calculation's number, the key, then planned,
// standard, difference, upper and lower. Each adds its own source of rows and ON CONFLICT DO
// NOTHING, which leaves a row already stored as it is.
const QString InsertCostRow =
    QStringLiteral("INSERT INTO CUSTCONSPLAN (NRCONSPLAN, CDFILIAL, CDSERVFILI, DTMESCARD,"
                   " VRCUSTPRODMAT, VRCUSTPADR, DIFECUSTO, VRPEMAXDIFPLAPA, VRPEMINDIFPLAPA)");

// SQLite: one prepared row, its values bound as they are, run for each row.
void insertRowsSqlite(Storage &storage, const QString &number, const std::vector<CostRow> &rows)
{
    SqliteStatementLease lease(
        storage, InsertCostRow + QStringLiteral(" VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING"));
    sqlite3_stmt *s = lease.get();
    // Converted once and kept outside the loop, as the number is the same for every row.
    const QByteArray nr = number.toUtf8();
    for (const CostRow &r : rows) {
        // SQLITE_STATIC tells SQLite not to copy the text, so these buffers must live until the
        // row has been stepped. They belong to the loop body, and each pass binds all nine values
        // anew before it steps.
        const QByteArray branch = r.branch.toUtf8(), service = r.service.toUtf8();
        const QByteArray month = r.month.toString(Qt::ISODate).toLatin1();
        const double figures[] = {r.planned, r.standard, r.difference, r.upper, r.lower};
        // The result codes are gathered with OR: SQLITE_OK is 0, so the sum stays 0 only if every
        // bind succeeded.
        int rc = sqlite3_bind_text(s, 1, nr.constData(), int(nr.size()), SQLITE_STATIC);
        rc |= sqlite3_bind_text(s, 2, branch.constData(), int(branch.size()), SQLITE_STATIC);
        rc |= sqlite3_bind_text(s, 3, service.constData(), int(service.size()), SQLITE_STATIC);
        rc |= sqlite3_bind_text(s, 4, month.constData(), int(month.size()), SQLITE_STATIC);
        // The five figures take parameters 5 to 9, in the order of the figures array.
        for (int i = 0; i < 5; ++i)
            rc |= sqlite3_bind_double(s, 5 + i, figures[i]);
        if (rc != SQLITE_OK)
            throwSqliteError(sqlite3_db_handle(s), "bind failed");
        // An INSERT without RETURNING gives no rows, so SQLITE_DONE is its success, also when the
        // conflict clause skipped the row.
        if (sqlite3_step(s) != SQLITE_DONE)
            throwSqliteError(sqlite3_db_handle(s), "insert failed");
        // A statement that has been stepped refuses new values until it is reset; without this the
        // second row's binds would fail.
        sqlite3_reset(s);
    }
}

// PostgreSQL: the rows of a batch as one JSON array in one statement, one round trip a batch.
// The figures go as the shortest text that reads back as the same double.
void insertRowsPostgres(Storage &storage, const QString &number, const std::vector<CostRow> &rows)
{
    // Limits the size of one JSON text: 12,000 rows go as three statements of 5,000, 5,000 and
    // 2,000, and an empty list sends none.
    constexpr std::size_t Batch = 5000;
    const QString sql = InsertCostRow
        + QStringLiteral(" SELECT ?, r.b, r.s, r.m, r.p, r.t, r.d, r.u, r.l FROM json_to_recordset(CAST(? AS json))"
                         " AS r(b varchar(4), s varchar(5), m date, p double precision, t double precision,"
                         " d double precision, u double precision, l double precision) ON CONFLICT DO NOTHING");
    for (std::size_t from = 0; from < rows.size(); from += Batch) {
        QJsonArray batch;
        for (std::size_t i = from; i < std::min(rows.size(), from + Batch); ++i) {
            const CostRow &r = rows[i];
            // The one-letter names must match the column list after AS r in the statement, as
            // json_to_recordset pairs them by name; a name that is not matched there would arrive
            // as NULL.
            batch.append(QJsonObject{{QStringLiteral("b"), r.branch},
                                     {QStringLiteral("s"), r.service},
                                     {QStringLiteral("m"), r.month.toString(Qt::ISODate)},
                                     {QStringLiteral("p"), r.planned},
                                     {QStringLiteral("t"), r.standard},
                                     {QStringLiteral("d"), r.difference},
                                     {QStringLiteral("u"), r.upper},
                                     {QStringLiteral("l"), r.lower}});
        }
        storage.exec(sql, {number, QString::fromUtf8(QJsonDocument(batch).toJson(QJsonDocument::Compact))});
    }
}

} // namespace

// Keeps the list and its lookup set in step, and the list in the order of first mention. A code
// put straight into branches would be unknown to hasBranch and includes.
void MenuSelection::addBranch(const QString &branch)
{
    if (!m_branches.contains(branch)) {
        m_branches.insert(branch);
        branches << branch;
    }
}

// The key is branch and service joined, the same form includes builds for its lookup.
void MenuSelection::addService(const QString &key)
{
    if (!m_services.contains(key)) {
        m_services.insert(key);
        services << key;
    }
}

// The branch is tested first, because allServices means all services of the chosen branches, not
// of every branch. Otherwise branch "0001" and service "00001" are looked up as "000100001".
bool MenuSelection::includes(const QString &branch, const QString &service) const
{
    if (!m_branches.contains(branch))
        return false;
    return allServices || m_services.contains(branch + service);
}

// Parses both lists first, then loads the operator's branches in one query and checks each code
// against that set in memory. A single code that fails refuses the whole call; none is dropped
// quietly.
MenuSelection readSelection(Storage &storage, const QString &operatorCode, const QString &method,
                            const QString &branchList, const QString &serviceList)
{
    const rules::CodeList branches = modules::parseBranchList(branchList);
    const rules::CodeList services = modules::parseServiceList(serviceList);

    MenuSelection sel;
    QSet<QString> linked;
    {
        // The view can hold a branch more than once for an operator, hence DISTINCT. q refers to a
        // query the storage keeps, so it is finished as soon as its rows have been copied.
        QSqlQuery &q = storage.execCached(
            QStringLiteral("SELECT DISTINCT CDFILIAL FROM FILIOPERVIGENTE WHERE CDOPERADOR = ? ORDER BY CDFILIAL"),
            {operatorCode});
        while (q.next()) {
            const QString b = q.value(0).toString();
            linked.insert(b);
            // For "T" the operator's linked branches are themselves the selection, in code order.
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
    // The link is checked before the membership: a service of a branch the operator does not have
    // is forbidden, while one of a linked branch missing from the branch list is a bad argument.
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

// Runs in one pass: a row is opened when a menu's first record appears, its items are gathered in
// sums, and finish completes it when the next menu begins or the records end. Nothing is written
// to the database here.
std::vector<CostRow> CostCalculation::compute(Storage &storage, const QString &operatorCode,
                                              const MenuSelection &selection, QDate first, QDate last,
                                              const QString &costType)
{
    std::vector<CostRow> rows;
    // An empty selection has no menus, so it returns before the cost type is even looked up; an
    // unknown type raises no error in that case.
    if (selection.branches.isEmpty() || (!selection.allServices && selection.services.isEmpty()))
        return rows;

    {
        // Without this check an unknown cost type would show up as the first product without a
        // unit cost, which would mislead the operator.
        QSqlQuery &q =
            storage.execCached(QStringLiteral("SELECT NMTIPOCUSTO FROM TIPOCUSTO WHERE CDTIPOCUSTO = ?"), {costType});
        const bool known = q.next();
        q.finish();
        if (!known)
            throw CostError(QStringLiteral("Tipo de custo %1 não cadastrado.").arg(costType));
    }

    // A period that starts or ends inside a month still covers that month's whole menu. For
    // 15/03/2024 to 10/04/2024, menus are taken from 01/03 on and unit costs are read up to 30/04,
    // because the April menu has items after the 10th.
    const QDate fromMonth(first.year(), first.month(), 1);
    const QDate lastDay = QDate(last.year(), last.month(), 1).addMonths(1).addDays(-1);
    const UnitCosts units(storage, costType, lastDay);

    // The values stand in the order of the question marks: the two dates and the operator first,
    // then the codes of the filter, which is placed at the end of the WHERE clause.
    QVariantList params{fromMonth, last, operatorCode};
    const Dialect &dialect = storage.dialect();
    QString filter = modules::inCodes(dialect, QStringLiteral("m.CDFILIAL"), selection.branches, params);
    if (!selection.allServices)
        filter += modules::inCodes(dialect, QStringLiteral("(m.CDFILIAL || m.CDSERVFILI)"), selection.services, params);

    // Every menu of the selection with its target and its items, in key order: both databases
    // walk the menus' key and each menu's items in index order, so that nothing is sorted.
    const QString sql =
        QStringLiteral(
            "SELECT m.CDFILIAL, m.CDSERVFILI, m.DTMESCARD, t.VRCUSTPADR, t.VRPEMAXDIFPLAPA, t.VRPEMINDIFPLAPA,"
            "       i.DTCARDAPIO, i.CDPRODUTO, i.QTPERCAPITA, i.QTREFEICAO"
            "  FROM CARDMES m"
            "  LEFT JOIN METACUSTO t ON t.CDFILIAL = m.CDFILIAL AND t.CDSERVFILI = m.CDSERVFILI"
            "  LEFT JOIN ITEMCARD i"
            "    ON i.CDFILIAL = m.CDFILIAL AND i.CDSERVFILI = m.CDSERVFILI AND i.DTMESCARD = m.DTMESCARD"
            " WHERE m.DTMESCARD BETWEEN ? AND ?"
            "   AND EXISTS (SELECT 1 FROM FILIOPERVIGENTE f WHERE f.CDFILIAL = m.CDFILIAL AND f.CDOPERADOR = ?)"
            "   AND EXISTS (SELECT 1 FROM SERVICO s WHERE s.CDFILIAL = m.CDFILIAL AND s.CDSERVFILI = m.CDSERVFILI"
            "                AND s.IDSERVATIV = 'S' AND s.IDCARDDESCENTR = 'S')%1"
            " ORDER BY m.CDFILIAL, m.CDSERVFILI, m.DTMESCARD, i.DTCARDAPIO, i.CDPRODUTO")
            .arg(filter);

    // Copies of the current key, kept to notice when a record belongs to another menu.
    std::string branch, service; // of the menu being summed, as the rows spell them
    qint32 month = 0;
    MenuSums sums;
    // Completes the last row of rows, so it must run before sums is cleared and before the next
    // row is added. The open day is closed first, or its cost and meals would be lost.
    const auto finish = [&] {
        sums.endDay();
        CostRow &r = rows.back();
        // One item without a unit cost stops the whole calculation, as a partial sum would look
        // like a cheaper menu. The message names the first such menu in key order, and a product
        // not found in PRODUTO is shown with an empty name.
        if (!sums.missing.empty()) {
            const QString product = QString::fromStdString(sums.missing);
            QSqlQuery p = storage.exec(QStringLiteral("SELECT NMPRODUTO FROM PRODUTO WHERE CDPRODUTO = ?"), {product});
            const QString name = p.next() ? p.value(0).toString() : QString();
            throw CostError(QStringLiteral("Produto %1 - %2 sem custo unitário no tipo de custo %3 em %4"
                                           " (filial %5, serviço %6).")
                                .arg(product, name, costType, monthText(r.month), r.branch, r.service));
        }
        // Cost 300 over 150 meals gives 2.00 per meal; against a standard of 1.60 the difference
        // is (2.00 - 1.60) / 1.60 x 100 = 25 percent, and a cheaper menu gives a negative one. A
        // menu without meals gets 0 instead of a division by zero.
        r.planned = sums.meals > 0 ? sums.cost / double(sums.meals) : 0;
        // a service without a target (no METACUSTO row) has nothing to be outside of: its
        // standard, difference and tolerances are 0, which the target rule reads as inside
        r.difference = r.standard != 0 ? (r.planned - r.standard) / r.standard * 100 : 0;
    };
    // The outer joins keep menus that have no target or no items. The operator and service
    // conditions are EXISTS tests rather than joins, so that a branch linked twice does not repeat
    // the items and double the cost.
    RowReader q(storage, sql, params);
    while (q.next()) {
        const qint32 m = q.day(2);
        // Any change in the key starts a new menu; this works only because the ORDER BY keeps a
        // menu's records together.
        if (rows.empty() || m != month || q.text(0) != branch || q.text(1) != service) {
            if (!rows.empty())
                finish();
            branch = q.text(0);
            service = q.text(1);
            month = m;
            sums = MenuSums();
            // The target figures repeat on every record of the menu, so they are taken from its
            // first one; planned and difference stay 0 until finish.
            CostRow r;
            r.branch = QString::fromStdString(branch);
            r.service = QString::fromStdString(service);
            r.month = dateOfDay(m);
            // Without a METACUSTO row the outer join gives nulls, which become 0 here.
            r.standard = q.isNull(3) ? 0 : q.real(3);
            r.upper = q.isNull(4) ? 0 : q.real(4);
            r.lower = q.isNull(5) ? 0 : q.real(5);
            rows.push_back(std::move(r));
        }
        // Its row has been added already and remains in the result, with a planned cost of 0.
        if (q.isNull(6))
            continue; // a menu without items
        const std::string_view product = q.text(7);
        const qint32 day = q.day(6);
        sums.item(day, product, q.real(8), q.integer(9), units.on(product, day));
    }
    // No further record follows the last menu, so it is completed here; with no menus at all there
    // is no row to complete.
    if (!rows.empty())
        finish();
    return rows;
}

// Writes the calculation's header, or checks the one to be extended, and then the rows, all under
// one commit. An empty list of rows still creates a calculation and returns its number.
QString CostCalculation::store(Storage &storage, const QString &sessionDigest, const QString &operatorCode,
                               const QString &costType, QDate first, QDate last, const std::vector<CostRow> &rows,
                               const QString &adding)
{
    Transaction tx(storage);
    QString number = adding;
    if (adding.isEmpty()) {
        // Taken inside the transaction, together with the header row that uses it.
        number = nextNumber(storage, QLatin1String(kCalculationCounter));
        storage.exec(
            QStringLiteral("INSERT INTO CONSPLAN (NRCONSPLAN, DSHASHSESSAO, CDOPERADOR, CDTIPOCUSTO, DTINICIAL,"
                           " DTFINAL, DTCRIACAO) VALUES (?, ?, ?, ?, ?, ?, %1)")
                .arg(storage.dialect().now()),
            {number, sessionDigest, operatorCode, costType, first, last});
    } else {
        // All parts of a long list must repeat the same cost type and the same two days: a
        // calculation made for 01/03 to 31/03 does not accept a part for 01/03 to 30/03.
        QSqlQuery q = storage.exec(QStringLiteral("SELECT 1 FROM CONSPLAN WHERE NRCONSPLAN = ? AND DSHASHSESSAO = ?"
                                                  " AND CDTIPOCUSTO = ? AND DTINICIAL = ? AND DTFINAL = ?"),
                                   {adding, sessionDigest, costType, first, last});
        if (!q.next())
            throw CallError(wire::ErrBadArguments,
                            QStringLiteral("GetCustoMedio: o cálculo %1 não é desta sessão, ou é de outro tipo de custo"
                                           " ou de outro período.")
                                .arg(adding));
    }
    if (storage.dialect().isSqlite())
        insertRowsSqlite(storage, number, rows);
    else
        insertRowsPostgres(storage, number, rows);
    tx.commit();
    return number;
}

std::vector<CostRow> CostCalculation::load(Storage &storage, const QString &sessionDigest, const QString &number)
{
    std::vector<CostRow> rows;
    // The join is there for the session's digest, which only CONSPLAN holds. The eight columns are
    // in the order costRow reads them.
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

// The row values are matched to the fields by position, and the tolerances come before the month
// here, unlike in CostRow and in the SELECT of load.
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
    // the months repeat: each one's start asked of the time zone once
    QDate month;
    // Holds the start of the previous row's month only and is renewed when the month changes. The
    // date beside it begins null, so the first row with a valid month fills it.
    QDateTime monthStart;
    for (const CostRow &r : rows) {
        if (r.month != month) {
            month = r.month;
            monthStart = month.startOfDay();
        }
        p.rows.push_back(wire::Row{wire::Value(r.branch), wire::Value(r.service), wire::Value(r.upper),
                                   wire::Value(r.lower), wire::Value(monthStart), wire::Value(r.planned),
                                   wire::Value(r.standard), wire::Value(r.difference)});
    }
    return p;
}

namespace aprov_card_fili {

// Checks the arguments, computes, stores and answers with a list of two: the calculation's number
// and the packet of rows. The operator code among the arguments is not used; the session's own
// operator decides what may be read.
wire::Value GetCustoMedio(CallContext &ctx, const QString &branchList, const QString &serviceList, QDate first,
                          QDate last, const QString &, const QString &costType, const wire::ValueList &more)
{
    const QString method = protocol::nameOf<protocol::aprov_card_fili::GetCustoMedio>();
    // Equal days are accepted and give the menu of that one month.
    if (last < first)
        throw CallError(wire::ErrBadArguments,
                        QStringLiteral("%1: o último dia (%2) é anterior ao primeiro (%3).")
                            .arg(method, last.toString(Qt::ISODate), first.toString(Qt::ISODate)));
    const MenuSelection sel = readSelection(ctx.storage, ctx.operatorCode, method, branchList,
                                            modules::reportServiceList(branchList, serviceList));
    // Only the form is checked here; store decides whether the number belongs to this session and
    // fits the cost type and days.
    if (more.size() > 1 || (more.size() == 1 && (!more[0].isText() || more[0].toText().size() != 10)))
        throw CallError(
            wire::ErrBadArguments,
            QStringLiteral("%1: o sétimo argumento, opcional, é o número de um cálculo (10 caracteres).").arg(method));
    const QString adding = more.isEmpty() ? QString() : more[0].toText();
    // Only CostError is turned into an answer, with the same two elements and an empty packet; a
    // CallError goes on to the caller. As compute runs before store, a failed calculation uses up
    // no number.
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

// Removes the session's highest number and leaves its earlier ones. If the session has none, MAX
// gives NULL, no row matches and the answer is the same empty text.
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
