/*
 * Answers the approval screen's questions: which groups, branches and months the operator may
 * pick, how the menus of a month stand, and which contract restrictions they break. Lists of
 * branches and services go through menuFilter, which turns them into one SQL condition with its
 * bound values, used by both the month list and the approval rows. Methods that take a single
 * branch call requireBranch before they read its data. Several queries are cached statements held
 * by the storage, so a reader copies what it needs and then calls finish(). The approval rows are
 * described by one column table, from which both the select list and the packet's fields are
 * built.
 */
#include "server/rdm/aprov_card_fili/aprov_card_read.h"

#include "server/rdm/common/branch_access.h"
#include "server/rdm/aprov_card_fili/domain/contract_restrictions.h"
#include "server/rdm/common/packet_query.h"

#include "server/call/call_error.h"
#include "server/storage/item_change_trail.h"
#include "server/storage/storage.h"

#include "wire/message.h"

namespace server {

using modules::field;
using wire::FieldType;

namespace modules {

namespace {

// The approval row's fields that take no part in a provider's matching or updating.
constexpr quint16 NoProviderFlags = 0;

// Removes spaces at the end only: "0101 " becomes "0101", while leading spaces stay. A code of
// nothing but spaces becomes empty, which getFilial takes as no group chosen.
QString trimmedCode(const QString &code)
{
    QString c = code;
    while (c.endsWith(QLatin1Char(' ')))
        c.chop(1);
    return c;
}

// Menus are found by equality on DTMESCARD, so any day of the month has to be brought to its first
// day: 17 May 2024 becomes 1 May 2024. An invalid date stays invalid.
QDate firstOfMonth(QDate d) { return QDate(d.year(), d.month(), 1); }

// The WHERE conditions shared by the month list and the approval rows: menus of active,
// decentralised services of the operator's branches, narrowed by the two lists.
struct MenuFilter {
    // Goes directly behind a WHERE or an AND, so it starts with a space and has no leading AND of
    // its own.
    QString sql;
    // The values in the order of the question marks in sql; a caller whose own placeholder stands
    // before the filter must put its value in front of these.
    QVariantList params;
    bool nothing = false; // a list without codes: no menu can match
};

// Builds the condition on the aliases c (CARDMES) and s (SERVICO), which the caller's query must
// define. For two branches and one service the bound values are operator, branch, branch, service.
// The caller has to look at nothing before running a query, since in that case sql and params do
// not hold the narrowing by the lists.
MenuFilter menuFilter(Storage &storage, const QString &operatorCode, const QString &branchList,
                      const QString &serviceList)
{
    const rules::CodeList branches = parseBranchList(branchList);
    const rules::CodeList services = parseServiceList(serviceList);
    requireBranches(storage, operatorCode, branches.codes);
    QStringList serviceBranches;
    // A service entry is the branch code followed by the service code, so its first four
    // characters are the branch: "010100002" belongs to branch "0101". These branches are checked
    // as well, because the service list may name one that the branch list does not.
    for (const QString &s : services.codes)
        serviceBranches << s.left(4);
    requireBranches(storage, operatorCode, serviceBranches);

    MenuFilter f;
    f.sql = QStringLiteral(
        " s.IDSERVATIV = 'S' AND s.IDCARDDESCENTR = 'S'"
        " AND EXISTS (SELECT 1 FROM FILIOPERVIGENTE f WHERE f.CDFILIAL = c.CDFILIAL AND f.CDOPERADOR = ?)");
    f.params << operatorCode;
    // A list that is neither "all" nor holds a code would give an empty IN (), which PostgreSQL
    // rejects as a syntax error. Leaving the condition out instead would widen the result to every
    // branch or service of the operator, hence the separate flag.
    if ((!branches.all && branches.codes.isEmpty()) || (!services.all && services.codes.isEmpty())) {
        f.nothing = true;
        return f;
    }
    if (!branches.all) {
        f.sql += QStringLiteral(" AND c.CDFILIAL IN (%1)").arg(placeholders(branches.codes.size()));
        for (const QString &b : branches.codes)
            f.params << b;
    }
    if (!services.all) {
        // Branch and service are compared as one joined text, so that a code matches only as a
        // pair. Two separate IN lists would also let through service 00002 of one branch when it
        // was asked for in another.
        f.sql += QStringLiteral(" AND (c.CDFILIAL || c.CDSERVFILI) IN (%1)").arg(placeholders(services.codes.size()));
        for (const QString &s : services.codes)
            f.params << s;
    }
    return f;
}

// Prepared once per connection; read once, with next(), and finished by the caller.
QSqlQuery &forwardQuery(Storage &storage, const QString &sql, const QVariantList &params)
{
    return storage.execCached(sql, params, true);
}

} // namespace

// Throws ErrBadArguments when the service has no menu in that month. The comparison is exact, so
// callers pass the service without trailing spaces and the month as its first day, as trimmedCode
// and firstOfMonth give them.
void requireMenu(Storage &storage, const QString &branch, const QString &service, QDate month)
{
    QSqlQuery &q = storage.execCached(
        QStringLiteral("SELECT 1 FROM CARDMES WHERE CDFILIAL = ? AND CDSERVFILI = ? AND DTMESCARD = ?"),
        {branch, service, month});
    const bool found = q.next();
    // The statement is cached and used again, so it is released before the throw; found is kept
    // beforehand because the query has no current row afterwards.
    q.finish();
    if (!found)
        throw CallError(wire::ErrBadArguments,
                        QStringLiteral("Não há cardápio do serviço %1 da filial %2 em %3.")
                            .arg(service, branch, month.toString(QStringLiteral("MM/yyyy"))));
}

namespace {

// The approval rows' fields and the select-list expression that fills each; IDMARCADO is
// not read but set here. Both the SQLite and the QSqlQuery path read this one list.
struct ApprovalColumn {
    const char *name;
    FieldType type;
    int size;
    quint16 flags;
    // Null for a column that is filled by code and not by the query. The marker
    // ChangedAfterApproval is recognised by its address, not its text, so an entry must use that
    // constant and not an equal literal.
    const char *expression;
};

// stands for changedAfterApproval("c"), which is built at run time
constexpr const char *ChangedAfterApproval = "changed after approval";

// The order here is the order of the fields in the packet and of the columns in the select list.
// IDMARCADO has no expression and is supplied as the leading value of each row, so it must stay
// first: 17 fields are made of 1 leading value and 16 selected columns. A column put in before it,
// or another one without an expression further down, would shift values into the wrong fields.
constexpr ApprovalColumn ApprovalColumns[] = {
    {"IDMARCADO", FieldType::FixedString, 1, NoProviderFlags, nullptr},
    {"CDFILIAL", FieldType::String, 4, wire::DefaultProviderFlags, "c.CDFILIAL"},
    {"CDSERVFILI", FieldType::String, 5, NoProviderFlags, "c.CDSERVFILI"},
    {"NMSERVICO", FieldType::String, 40, NoProviderFlags, "s.NMSERVICO"},
    {"DTLIMAPROVFILI", FieldType::DateTime, 0, NoProviderFlags, "c.DTLIMAPROVFILI"},
    {"DTAPROCARDFILI", FieldType::DateTime, 0, NoProviderFlags, "c.DTAPROCARDFILI"},
    {"CDOPERAPROCARDFILI", FieldType::String, 12, NoProviderFlags, "c.CDOPERAPROCARDFILI"},
    {"NMOPERADOR", FieldType::String, 40, NoProviderFlags, "o.NMOPERADOR"},
    {"DSOBSAPROCARDFILI", FieldType::String, 80, NoProviderFlags, "c.DSOBSAPROCARDFILI"},
    {"DTMESCARDAPROV", FieldType::DateTime, 0, wire::DefaultProviderFlags, "c.DTMESCARD"},
    {"DTAPROCARDMATR", FieldType::DateTime, 0, wire::DefaultProviderFlags, "c.DTAPROCARDMATR"},
    {"DSGERAPROCARDFILI", FieldType::String, 2000, wire::DefaultProviderFlags, "c.DSGERAPROCARDFILI"},
    {"VRPEMAXDIFPLAPA", FieldType::Float, 0, wire::DefaultProviderFlags, "m.VRPEMAXDIFPLAPA"},
    {"VRPEMINDIFPLAPA", FieldType::Float, 0, wire::DefaultProviderFlags, "m.VRPEMINDIFPLAPA"},
    // a branch without the marker answers "XXX", which the screen refuses
    {"IDCONSPROD", FieldType::String, 3, wire::DefaultProviderFlags | wire::Hidden, "COALESCE(p.IDCONSPROD, 'XXX')"},
    {"IDRESTRAPROVCARD", FieldType::String, 1, wire::DefaultProviderFlags, "COALESCE(p.IDRESTRAPROVCARD, 'N')"},
    // "S": an item changed after the branch's latest approval (item_change_trail.h)
    {"IDALTAPOSAPROV", FieldType::String, 1, wire::Hidden, ChangedAfterApproval},
};

// The select list and joins, up to the filter; built once per dialect, as every getDados
// runs it.
QString approvalRowsHead(const Dialect &dialect)
{
    QStringList select;
    // Runs through the same table as approvalRowFields, so leaving a column out here is only right
    // when its value comes from the leading part of the row.
    for (const ApprovalColumn &c : ApprovalColumns) {
        if (!c.expression)
            continue;
        // The PostgreSQL driver turns each date-time into local time through mktime, which
        // takes the C library's time zone lock on every cell; as text, a repeat costs nothing.
        if (c.expression == ChangedAfterApproval)
            select
                << QStringLiteral("CASE WHEN %1 THEN 'S' ELSE 'N' END").arg(changedAfterApproval(QStringLiteral("c")));
        else if (c.type == FieldType::DateTime)
            select << dialect.dateTimeText(QString::fromLatin1(c.expression));
        else
            select << QString::fromLatin1(c.expression);
    }
    // The outer joins keep a menu in the list when it has no approving operator yet, or its
    // service has no cost targets, or its branch no planning parameters. The text ends in AND and
    // expects the filter next; its month placeholder comes before those of the filter.
    return QStringLiteral("SELECT ") + select.join(QStringLiteral(", "))
        + QStringLiteral(" FROM CARDMES c"
                         " JOIN SERVICO s ON s.CDFILIAL = c.CDFILIAL AND s.CDSERVFILI = c.CDSERVFILI"
                         " LEFT JOIN OPERADOR o ON o.CDOPERADOR = c.CDOPERAPROCARDFILI"
                         " LEFT JOIN METACUSTO m ON m.CDFILIAL = c.CDFILIAL AND m.CDSERVFILI = c.CDSERVFILI"
                         " LEFT JOIN PARAMPLANEJA p ON p.CDFILIAL = c.CDFILIAL"
                         " WHERE c.DTMESCARD = ? AND");
}

// Takes the filter text from menuFilter, which changes with the number of codes in the lists, and
// sets it between the fixed head and the ordering.
QString approvalRowsSql(const QString &filter, const Dialect &dialect)
{
    // Both heads are built on the first call, whichever dialect is asked for, and only read
    // afterwards. The initialisation of a local static is thread-safe, so sessions may arrive here
    // at the same time.
    static const QString sqlite = approvalRowsHead(Dialect(Dialect::Kind::Sqlite));
    static const QString postgres = approvalRowsHead(Dialect(Dialect::Kind::Postgres));
    // The service's key is the menu's (the join): ordered by it, SQLite walks the services in
    // their key's order and hands each row on as it finds it, with no sort of the whole result
    // first, so that the first rows leave while the rest are read.
    return (dialect.isSqlite() ? sqlite : postgres) + filter + QStringLiteral(" ORDER BY s.CDFILIAL, s.CDSERVFILI");
}

} // namespace

// The packet's fields, IDMARCADO included, hence one more than the select list has columns. The
// list is built once; callers receive a Qt list that shares its data until someone changes it.
QList<wire::FieldDef> approvalRowFields()
{
    static const QList<wire::FieldDef> fields = [] {
        QList<wire::FieldDef> list;
        for (const ApprovalColumn &c : ApprovalColumns)
            list.append(field(QString::fromLatin1(c.name), c.type, c.size, c.flags));
        return list;
    }();
    return fields;
}

// Takes the storage and the operator instead of a CallContext, so it does not depend on a running
// call. The access checks in menuFilter come before the writer is set up, so a refusal there
// happens before any part is sent. Without sendPart the writer is not told to split the packet.
// When no menu can match, the answer still carries the field definitions, with no rows.
wire::Value approvalRows(Storage &storage, const QString &operatorCode, const QString &branchList,
                         const QString &serviceList, QDate month,
                         const std::function<void(QByteArray packet)> &sendPart, qsizetype partBytes)
{
    const MenuFilter f = menuFilter(storage, operatorCode, branchList, serviceList);
    wire::PacketWriter out(approvalRowFields());
    // Has to be set before the first row is written, so that parts can leave while the query is
    // still being read.
    if (sendPart)
        out.sendParts(partBytes, sendPart);
    if (f.nothing)
        return out.finish();
    const QString sql = approvalRowsSql(f.sql, storage.dialect());
    // The month's placeholder stands in the fixed head, ahead of the filter, so its value comes
    // first: for 17 May 2024 the list is 1 May 2024, operator, then branches and services.
    const QVariantList params = QVariantList{firstOfMonth(month)} + f.params;
    const wire::Row leading{wire::Value(QStringLiteral("N"))}; // IDMARCADO: nothing marked yet
    writeRows(storage, sql, params, leading, out);
    return out.finish();
}

} // namespace modules

namespace aprov_card_fili {

using namespace modules;

// Asks about the operator of the session; the argument sent by the screen is ignored.
wire::Value verificaAcessoOper(CallContext &ctx, const QString &)
{
    return operatorHoldsRight(ctx.storage, ctx.operatorCode, QStringLiteral("CANC_APROV_CARD"));
}

// Answers in two shapes that the caller must tell apart: a plain text when the branch has no
// planning parameters, otherwise a list of a one-row packet with the cost type and, beside it,
// that type's name. A cost type missing from TIPOCUSTO still gives the list, with an empty name,
// because of the outer join.
wire::Value getParametros(CallContext &ctx, const QString &branch, const QString &)
{
    requireBranch(ctx.storage, ctx.operatorCode, branch);
    QSqlQuery &q = ctx.storage.execCached(QStringLiteral("SELECT p.CDTIPOCUSTO, t.NMTIPOCUSTO FROM PARAMPLANEJA p"
                                                         " LEFT JOIN TIPOCUSTO t ON t.CDTIPOCUSTO = p.CDTIPOCUSTO"
                                                         " WHERE p.CDFILIAL = ?"),
                                          {branch});
    if (!q.next()) {
        q.finish();
        // a text answer, which the screen shows as its error
        return QStringLiteral("Parâmetros do planejamento não cadastrados para a filial %1.").arg(branch);
    }
    wire::DataPacket p;
    p.fields = {field(QStringLiteral("CDTIPOCUSTO"), FieldType::String, 2)};
    p.rows.push_back({columnValue(q, 0, FieldType::String)});
    // Read before finish(), after which the row's values can no longer be fetched.
    const QString name = q.value(1).toString();
    q.finish();
    return wire::ValueList{wire::Value(std::move(p)), name};
}

// Lists the groups that hold at least one branch of the operator. EXISTS rather than a join keeps
// a group with three such branches to a single row.
wire::Value GetGrupFili(CallContext &ctx)
{
    QSqlQuery q = ctx.storage.exec(QStringLiteral("SELECT g.CDGRUPFILI, g.NMGRUPFILI FROM GRUPFILI g"
                                                  " WHERE EXISTS (SELECT 1 FROM FILIGRUP fg"
                                                  "  JOIN FILIOPERVIGENTE fo ON fo.CDFILIAL = fg.CDFILIAL"
                                                  "  WHERE fg.CDGRUPFILI = g.CDGRUPFILI AND fo.CDOPERADOR = ?)"
                                                  " ORDER BY g.CDGRUPFILI"),
                                   {ctx.operatorCode});
    wire::DataPacket p = packetFromQuery(q,
                                         {field(QStringLiteral("CDGRUPFILI"), FieldType::String, 10),
                                          field(QStringLiteral("NMGRUPFILI"), FieldType::String, 40)});
    // the screen finds a typed code after filling it out to 10 characters
    for (wire::Row &r : p.rows)
        r[0] = padCode(r[0].toText(), 10);
    return p;
}

// "T" or a blank group code asks for all branches of the operator, anything else for those of one
// group. The group may come back filled out to 10 characters, as GetGrupFili sends it, so it is
// trimmed before the comparison. An unknown group gives an empty packet, not an error.
wire::Value getFilial(CallContext &ctx, const QString &allOrNone, const QString &groupCode, const QString &)
{
    const QString group = trimmedCode(groupCode);
    const bool all = allOrNone == QLatin1String("T") || group.isEmpty();
    const QList<wire::FieldDef> fields = {
        field(QStringLiteral("IDMARCADO"), FieldType::String, 1, wire::DefaultProviderFlags | wire::ReadOnly),
        field(QStringLiteral("CDFILIAL"), FieldType::String, 4),
        field(QStringLiteral("NMFILIAL"), FieldType::String, 30)};
    // No requireBranch is needed, as both queries restrict the result to the operator's own
    // branches. The constant 'N' fills IDMARCADO, so the three selected columns must keep the
    // order of the fields above.
    QSqlQuery &q = all
        ? ctx.storage.execCached(
            QStringLiteral("SELECT 'N', f.CDFILIAL, f.NMFILIAL FROM FILIAL f"
                           " WHERE EXISTS (SELECT 1 FROM FILIOPERVIGENTE fo"
                           "  WHERE fo.CDFILIAL = f.CDFILIAL AND fo.CDOPERADOR = ?) ORDER BY f.CDFILIAL"),
            {ctx.operatorCode}, true)
        : ctx.storage.execCached(
            QStringLiteral("SELECT 'N', f.CDFILIAL, f.NMFILIAL FROM FILIAL f"
                           " JOIN FILIGRUP fg ON fg.CDFILIAL = f.CDFILIAL"
                           " WHERE EXISTS (SELECT 1 FROM FILIOPERVIGENTE fo"
                           "  WHERE fo.CDFILIAL = f.CDFILIAL AND fo.CDOPERADOR = ?) AND fg.CDGRUPFILI = ?"
                           " ORDER BY f.CDFILIAL"),
            {ctx.operatorCode, group}, true);
    return packetFromQuery(q, fields);
}

// Gives each month once, however many of the chosen services have a menu in it. The service list
// is first passed through reportServiceList together with the branch list, which getDados does not
// do.
wire::Value getMesCardapio(CallContext &ctx, const QString &branchList, const QString &serviceList, const QString &)
{
    const MenuFilter f =
        menuFilter(ctx.storage, ctx.operatorCode, branchList, reportServiceList(branchList, serviceList));
    wire::DataPacket p;
    // The same month twice: as text for display and as a date for sorting. As text "12/2023" would
    // sort after "01/2024", so the order has to come from DTORDENA.
    p.fields = {field(QStringLiteral("DTMESCARD"), FieldType::String, 18),
                field(QStringLiteral("DTORDENA"), FieldType::DateTime)};
    if (f.nothing)
        return p;
    // newest first: the month to approve is nearly always the next or the current one
    QSqlQuery &q =
        forwardQuery(ctx.storage,
                     QStringLiteral("SELECT DISTINCT c.DTMESCARD FROM CARDMES c"
                                    " JOIN SERVICO s ON s.CDFILIAL = c.CDFILIAL AND s.CDSERVFILI = c.CDSERVFILI"
                                    " WHERE")
                         + f.sql + QStringLiteral(" ORDER BY c.DTMESCARD DESC"),
                     f.params);
    while (q.next()) {
        const QDate month = q.value(0).toDate();
        p.rows.push_back({month.toString(QStringLiteral("MM/yyyy")), month.startOfDay()});
    }
    q.finish();
    return p;
}

// Passes on the call's own sendPart and part size, so that a long list can leave in parts while it
// is read. Any day of the month will do, as approvalRows takes it back to the first.
wire::Value getDados(CallContext &ctx, const QString &branchList, const QString &serviceList, QDate month,
                     const QString &)
{
    return approvalRows(ctx.storage, ctx.operatorCode, branchList, serviceList, month, ctx.sendPart,
                        ctx.settings.replyPartSize);
}

// Tells only whether the menu breaks a restriction; GetDetalheRestricoes gives the particulars.
// The branch is checked before the menu is looked up, so the message about a missing menu is
// reached only for a branch the operator may use.
wire::Value GetRestricoes(CallContext &ctx, const QString &branch, const QString &serviceCode, QDate day)
{
    const QString service = trimmedCode(serviceCode);
    const QDate month = firstOfMonth(day);
    requireBranch(ctx.storage, ctx.operatorCode, branch);
    requireMenu(ctx.storage, branch, service, month);
    return menuBreaksRestrictions(ctx.storage, branch, service, month);
}

// Every judgement returned for the menu becomes a row, broken or not, and IDINFRINGIDA tells them
// apart. Code and month are normalised and checked as in GetRestricoes, so both speak of the same
// menu.
wire::Value GetDetalheRestricoes(CallContext &ctx, const QString &branch, const QString &serviceCode, QDate day)
{
    const QString service = trimmedCode(serviceCode);
    const QDate month = firstOfMonth(day);
    requireBranch(ctx.storage, ctx.operatorCode, branch);
    requireMenu(ctx.storage, branch, service, month);
    wire::DataPacket p;
    p.fields = {field(QStringLiteral("NRRESTRCONTR"), FieldType::Integer),
                field(QStringLiteral("DSRESTRCONTR"), FieldType::String, 80),
                field(QStringLiteral("IDTIPORESTR"), FieldType::FixedString, 1),
                field(QStringLiteral("DSTIPORESTR"), FieldType::String, 20),
                field(QStringLiteral("CDCATEPROD"), FieldType::String, 6),
                field(QStringLiteral("NMCATEPROD"), FieldType::String, 40),
                field(QStringLiteral("CDPRODUTO"), FieldType::String, 10),
                field(QStringLiteral("NMPRODUTO"), FieldType::String, 60),
                field(QStringLiteral("QTPLANEJADO"), FieldType::Integer),
                field(QStringLiteral("QTLIMITE"), FieldType::Integer),
                field(QStringLiteral("IDINFRINGIDA"), FieldType::FixedString, 1)};
    // Sends an empty text as null, so that a restriction without a product or a category shows
    // none instead of a blank code.
    const auto orNull = [](const QString &s) { return s.isEmpty() ? wire::Value() : wire::Value(s); };
    for (const RestrictionJudgement &j : judgeRestrictions(ctx.storage, branch, service, month)) {
        // Whatever is neither "A" nor "O" is labelled "Proibido", so a further kind needs a case
        // of its own here.
        const QString kindName = j.kind == QLatin1String("A") ? QStringLiteral("No máximo")
            : j.kind == QLatin1String("O")                    ? QStringLiteral("No mínimo")
                                                              : QStringLiteral("Proibido");
        // The values follow the order of the eleven fields above. A prohibition, kind "P", has no
        // quantity to compare with, so its QTLIMITE is null and not a misleading number; the
        // planned days are sent for all kinds.
        p.rows.push_back({j.number, j.description, j.kind, kindName, orNull(j.category), orNull(j.categoryName),
                          orNull(j.product), orNull(j.productName), j.plannedDays,
                          j.kind == QLatin1String("P") ? wire::Value() : wire::Value(j.limit),
                          j.broken ? QStringLiteral("S") : QStringLiteral("N")});
    }
    return p;
}

// A branch without parameters gives an empty packet here, where getParametros answers with a text.
// A missing IDCONSPROD becomes 'XXX' as in the approval rows, but IDRESTRAPROVCARD is sent as
// stored, so it can be null.
wire::Value GetParamPlaneja(CallContext &ctx, const QString &branch)
{
    requireBranch(ctx.storage, ctx.operatorCode, branch);
    QSqlQuery q = ctx.storage.exec(QStringLiteral("SELECT CDFILIAL, CDTIPOCUSTO, IDENVMAILCARD, IDRESTRAPROVCARD,"
                                                  " COALESCE(IDCONSPROD, 'XXX'), CDFILIMATR, NRDIALIMAPROV"
                                                  " FROM PARAMPLANEJA WHERE CDFILIAL = ?"),
                                   {branch});
    // The fields describe the selected columns by position, so both lists have to change together.
    return packetFromQuery(q,
                           {field(QStringLiteral("CDFILIAL"), FieldType::String, 4),
                            field(QStringLiteral("CDTIPOCUSTO"), FieldType::String, 2),
                            field(QStringLiteral("IDENVMAILCARD"), FieldType::String, 1),
                            field(QStringLiteral("IDRESTRAPROVCARD"), FieldType::String, 1),
                            field(QStringLiteral("IDCONSPROD"), FieldType::String, 3),
                            field(QStringLiteral("CDFILIMATR"), FieldType::String, 4),
                            field(QStringLiteral("NRDIALIMAPROV"), FieldType::Integer)});
}

// The rows depend on the scheme alone, not on a branch or the operator, so there is no branch
// check. An unknown scheme gives an empty packet.
wire::Value getAutorizacao(CallContext &ctx, const QString &scheme)
{
    QSqlQuery q = ctx.storage.exec(
        QStringLiteral("SELECT CDGRUPOPER FROM AUTORIZACAO WHERE CDAUTORIZACAO = ? ORDER BY CDGRUPOPER"), {scheme});
    return packetFromQuery(q, {field(QStringLiteral("CDGRUPOPER"), FieldType::String, 2)});
}

} // namespace aprov_card_fili

} // namespace server
