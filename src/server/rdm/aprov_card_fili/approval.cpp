/*
 * Records and withdraws a branch's approval of its monthly menus and stores the general
 * observation kept with them. Both entry points check the sent rows first, then open one
 * transaction, lock the month's menus, decide from the locked state which rows may change, update
 * them in batches, log the menus the UPDATE returned, store the observation and commit. Without a
 * row packet they store just the observation. When approving, a menu's state that forbids the
 * change is answered with a status text and the current rows, while malformed input throws
 * CallError; withdrawing throws in both cases.
 */
#include "server/rdm/aprov_card_fili/approval.h"

#include "server/rdm/aprov_card_fili/aprov_card_read.h"
#include "server/rdm/common/branch_access.h"
#include "server/rdm/aprov_card_fili/domain/contract_restrictions.h"
#include "server/rdm/aprov_card_fili/cost_calculation.h"
#include "server/rdm/aprov_card_fili/release_grant.h"

#include "rules/code_list.h"
#include "rules/cost_target.h"
#include "server/call/call_context.h"
#include "server/call/call_error.h"
#include "server/storage/item_change_trail.h"
#include "server/storage/storage.h"
#include "server/storage/transaction.h"

#include "protocol/aprov_card_fili.h"
#include "wire/message.h"

#include <QHash>
#include <QSqlQuery>

#include <functional>
#include <optional>

namespace server {

namespace {

constexpr int GeneralObservationSize = 2000;
constexpr int RowObservationSize = 80;
const QString ReleaseRight = QStringLiteral("LIBERA_CAR_FOR_META");
const QString CancelRight = QStringLiteral("CANC_APROV_CARD");
const QString ReleaseScheme = QStringLiteral("LCMR");
const QString DataLimite = QStringLiteral("DATA_LIMITE");

// Identifies a menu within a month in the sets and hashes below. Sent rows are accepted with
// four-character branches alone, so the joined text stays unambiguous: branch 0001 and service 12
// give 000112. The SQL filter on CDFILIAL || CDSERVFILI builds the same form.
QString key(const QString &branch, const QString &service) { return branch + service; }

// One row of the packet the screen sends, as far as these methods use it.
struct SentRow {
    QString branch;
    QString service;
    bool marked = false;
    QDateTime stamp;       // DTAPROCARDFILI: the client's clock when it approved
    QString stampOperator; // CDOPERAPROCARDFILI
    QVariant observation;  // DSOBSAPROCARDFILI, null when none
};

// Declared noreturn, so the code after a failed check can rely on the value without an else
// branch.
[[noreturn]] void badPacket(const QString &method, const QString &what)
{
    throw CallError(wire::ErrBadArguments, QStringLiteral("%1: pacote de linhas inválido: %2.").arg(method, what));
}

// Null and empty text both come back as an empty string, so callers need a single test for a
// missing value. The row is counted from zero here and from one in the messages. The length is
// measured before the trimming that some callers do afterwards.
QString optionalText(const wire::Value &v, const QString &method, const QString &field, qsizetype row, int maxSize)
{
    if (v.isNull())
        return {};
    if (!v.isText())
        badPacket(method, QStringLiteral("o campo %1 da linha %2 não é um texto").arg(field).arg(row + 1));
    const QString s = v.toText();
    if (s.size() > maxSize)
        badPacket(method,
                  QStringLiteral("o campo %1 da linha %2 tem %3 caracteres (máximo %4)")
                      .arg(field)
                      .arg(row + 1)
                      .arg(s.size())
                      .arg(maxSize));
    return s;
}

// Every row is checked before anything is stored, so that a bad row changes nothing.
std::vector<SentRow> readRows(const wire::DataPacket &p, const QString &method)
{
    // A name's position in this list is its index in col, and the numbers 0 to 5 further down
    // depend on it. Fields are found by name, so the packet may order its columns freely and carry
    // others as well.
    const QStringList names = {QStringLiteral("IDMARCADO"),          QStringLiteral("CDFILIAL"),
                               QStringLiteral("CDSERVFILI"),         QStringLiteral("DTAPROCARDFILI"),
                               QStringLiteral("CDOPERAPROCARDFILI"), QStringLiteral("DSOBSAPROCARDFILI")};
    int col[6];
    for (int i = 0; i < 6; ++i) {
        col[i] = p.fieldIndex(names[i]);
        if (col[i] < 0)
            badPacket(method, QStringLiteral("falta o campo %1").arg(names[i]));
    }
    std::vector<SentRow> rows;
    rows.reserve(p.rows.size());
    for (qsizetype r = 0; r < qsizetype(p.rows.size()); ++r) {
        const wire::Row &row = p.rows[size_t(r)];
        // Checked before the row is indexed with col, because a short row would otherwise be read
        // past its end.
        if (row.size() != size_t(p.fields.size()))
            badPacket(method, QStringLiteral("a linha %1 não tem um valor por campo").arg(r + 1));
        SentRow s;
        // Anything but "S", null included, leaves the row unmarked; a text longer than one
        // character rejects the packet.
        s.marked = optionalText(row[size_t(col[0])], method, names[0], r, 1) == QLatin1String("S");
        s.branch = optionalText(row[size_t(col[1])], method, names[1], r, 4);
        s.service = optionalText(row[size_t(col[2])], method, names[2], r, 5).trimmed();
        // optionalText sets just an upper bound, so the exact branch length and the presence of a
        // service are tested here.
        if (s.branch.size() != 4 || s.service.isEmpty())
            badPacket(method, QStringLiteral("a linha %1 não tem filial e serviço").arg(r + 1));
        const wire::Value &stamp = row[size_t(col[3])];
        if (!stamp.isNull()) {
            if (stamp.type() != wire::Value::Type::DateTime || !stamp.toDateTime().isValid())
                badPacket(method,
                          QStringLiteral("o campo DTAPROCARDFILI da linha %1 não é uma data e hora").arg(r + 1));
            // stored as the server's wall-clock time, whatever offset the client sent
            s.stamp = stamp.toDateTime().toLocalTime();
        }
        s.stampOperator = optionalText(row[size_t(col[4])], method, names[4], r, 12).trimmed();
        const QString obs = optionalText(row[size_t(col[5])], method, names[5], r, RowObservationSize);
        // An empty observation leaves the variant invalid, which the writers below turn into a
        // database null.
        if (!obs.isEmpty())
            s.observation = obs;
        rows.push_back(std::move(s));
    }
    return rows;
}

// The null keeps its string type, so the database driver binds it as a text parameter instead of
// one without a type.
QVariant textOrNull(const QString &s) { return s.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(s); }

// What the approval rules need to know of one locked CARDMES row; both flags merely say whether
// the matching approval date is set.
struct MenuState {
    QDate limit;
    bool approved = false;
    bool approvedByHeadquarters = false;
};

// Locks the month's menus of the branches (PostgreSQL row locks, always in key order so that
// two sessions cannot deadlock; SQLite holds the database's write lock from BEGIN IMMEDIATE)
// and reads their state. Only menus the screen lists: active services approved by the branch.
QHash<QString, MenuState> lockMenus(Storage &storage, const QStringList &branches, QDate month)
{
    QHash<QString, MenuState> states;
    if (branches.isEmpty())
        return states;
    QVariantList params{month};
    for (const QString &b : branches)
        params << b;
    // A menu that is missing from the result counts as not found for the callers, whether it has
    // no CARDMES row in the month or its service fails the two flags. The lock clause names alias
    // c, which is the CARDMES side of the join.
    QSqlQuery q = storage.exec(
        QStringLiteral("SELECT c.CDFILIAL, c.CDSERVFILI, c.DTLIMAPROVFILI, c.DTAPROCARDFILI, c.DTAPROCARDMATR"
                       " FROM CARDMES c JOIN SERVICO s ON s.CDFILIAL = c.CDFILIAL AND s.CDSERVFILI = c.CDSERVFILI"
                       " WHERE c.DTMESCARD = ? AND c.CDFILIAL IN (%1) AND s.IDSERVATIV = 'S' AND s.IDCARDDESCENTR = 'S'"
                       " ORDER BY c.CDFILIAL, c.CDSERVFILI%2")
            .arg(modules::placeholders(branches.size()), storage.dialect().lockRowsOf(QStringLiteral("c"))),
        params);
    while (q.next()) {
        MenuState s;
        s.limit = q.value(2).toDate();
        s.approved = !q.isNull(3);
        s.approvedByHeadquarters = !q.isNull(4);
        states.insert(key(q.value(0).toString(), q.value(1).toString()), s);
    }
    return states;
}

// Of the locked menus, those approved by the branch whose items changed after the approval:
// read after the lock, so that an approval given meanwhile by another session counts.
QSet<QString> changedMenus(Storage &storage, const QStringList &branches, QDate month)
{
    QSet<QString> changed;
    if (branches.isEmpty())
        return changed;
    QVariantList params{month};
    for (const QString &b : branches)
        params << b;
    // The condition is written against alias c, so the alias in this FROM has to stay the same as
    // the one passed to changedAfterApproval.
    QSqlQuery q =
        storage.exec(QStringLiteral("SELECT c.CDFILIAL, c.CDSERVFILI FROM CARDMES c"
                                    " WHERE c.DTMESCARD = ? AND c.CDFILIAL IN (%1) AND %2")
                         .arg(modules::placeholders(branches.size()), changedAfterApproval(QStringLiteral("c"))),
                     params);
    while (q.next())
        changed.insert(key(q.value(0).toString(), q.value(1).toString()));
    return changed;
}

// Writes the general observation to the month's menus of the selection. Saved on its own
// (logged true), each menu whose text changes gets an entry "O" in the approval log (operator,
// server time, the new text); with an approval or withdrawal the text goes into their entries.
void storeGeneralObservation(Storage &storage, const MenuSelection &sel, QDate month, const QString &observation,
                             const QString &operatorCode, bool logged)
{
    // Nothing selected means nothing to write. The filters of the UPDATE are built from these two
    // lists, so the empty case is settled before it.
    if (sel.branches.isEmpty() || (!sel.allServices && sel.services.isEmpty()))
        return;
    const QVariant text = textOrNull(observation);
    // The text is bound twice, for the assignment and for the comparison, and inCodes then appends
    // its own parameters as each clause is added. IS DISTINCT FROM treats null as an ordinary
    // value: null against null is no change, null against a text is one. Menus that already hold
    // the text are therefore neither written nor logged.
    QVariantList params{text, month, text};
    QString sql = QStringLiteral("UPDATE CARDMES SET DSGERAPROCARDFILI = ? WHERE DTMESCARD = ?"
                                 " AND DSGERAPROCARDFILI IS DISTINCT FROM ?");
    sql += modules::inCodes(storage.dialect(), QStringLiteral("CDFILIAL"), sel.branches, params);
    if (!sel.allServices)
        sql += modules::inCodes(storage.dialect(), QStringLiteral("(CDFILIAL || CDSERVFILI)"), sel.services, params);
    QSqlQuery q = storage.exec(sql + QStringLiteral(" RETURNING CDFILIAL, CDSERVFILI"), params);
    QList<std::pair<QString, QString>> touched;
    // When logged is false the list stays empty and the insert loop further down does not run.
    while (q.next()) {
        if (logged)
            touched.append({q.value(0).toString(), q.value(1).toString()});
    }
    // RETURNING promises no order, so sorting gives the log entries a stable one by branch and
    // service.
    std::sort(touched.begin(), touched.end());
    QStringList touchedBranches;
    for (const auto &t : std::as_const(touched))
        touchedBranches << t.first;
    touchedBranches.removeDuplicates();
    const QHash<QString, QString> onBehalfOf = modules::delegatorsOf(storage, operatorCode, touchedBranches);
    // Six values per entry, in the order in which the loop appends them. The client's time and the
    // row observation are NULL, since no row was sent for this kind of entry.
    const QString tuple = QStringLiteral("(?, ?, ?, 'O', ?, %1, NULL, NULL, ?, ?)").arg(storage.dialect().now());
    constexpr qsizetype Batch = 100;
    // Batches bound the parameters of one statement to 100 * 6 = 600; 250 menus go out as 100, 100
    // and 50.
    for (qsizetype from = 0; from < touched.size(); from += Batch) {
        QStringList tuples;
        QVariantList values;
        for (qsizetype i = from; i < std::min(touched.size(), from + Batch); ++i) {
            tuples << tuple;
            values << touched[i].first << touched[i].second << month << operatorCode << text
                   << textOrNull(onBehalfOf.value(touched[i].first));
        }
        storage.exec(
            QStringLiteral("INSERT INTO LOGAPROVCARD (CDFILIAL, CDSERVFILI, DTMESCARD, IDACAO, CDOPERADOR,"
                           " DTSERVIDOR, DTCLIENTE, DSOBSAPROCARDFILI, DSGERAPROCARDFILI, CDOPEREMNOME) VALUES %1")
                .arg(tuples.join(QStringLiteral(", "))),
            values);
    }
}

QString menuName(const QString &branch, const QString &service)
{
    return QStringLiteral("filial %1, serviço %2").arg(branch, service);
}

// Decides whether the cost target is enforced at all: without this row in AUTORIZACAO, confirmar
// skips the target check.
bool releaseSchemeConfigured(Storage &storage)
{
    QSqlQuery &q =
        storage.execCached(QStringLiteral("SELECT 1 FROM AUTORIZACAO WHERE CDAUTORIZACAO = ?"), {ReleaseScheme});
    const bool configured = q.next();
    q.finish();
    return configured;
}

// The candidates outside the target: the figures of the session's calculation, and for a
// menu it does not hold, figures worked out now. Throws CostError.
QStringList outsideTarget(CallContext &ctx, const std::vector<const SentRow *> &candidates, QDate month,
                          const QString &number, const QString &costType)
{
    // Figures stored under the calculation number are used first, and rows of other months are
    // dropped because the key holds no month. With an empty number each candidate is worked out
    // anew.
    QHash<QString, CostRow> figures;
    if (!number.isEmpty()) {
        for (const CostRow &r : CostCalculation::load(ctx.storage, ctx.sessionDigest, number)) {
            if (r.month == month)
                figures.insert(key(r.branch, r.service), r);
        }
    }
    // Collects the candidates without a figure, so that the calculation below covers those menus
    // and not the whole selection.
    MenuSelection missing;
    missing.allServices = false;
    for (const SentRow *r : candidates) {
        const QString k = key(r->branch, r->service);
        if (!figures.contains(k)) {
            missing.addBranch(r->branch);
            missing.addService(k);
        }
    }
    if (!missing.services.isEmpty()) {
        for (const CostRow &r :
             CostCalculation::compute(ctx.storage, ctx.operatorCode, missing, month, month, costType))
            figures.insert(key(r.branch, r.service), r);
    }
    QStringList outside;
    for (const SentRow *r : candidates) {
        const auto found = figures.constFind(key(r->branch, r->service));
        // A menu for which neither source gave a figure is not listed as outside.
        if (found != figures.cend() && rules::isOutsideTarget(found->difference, found->upper, found->lower))
            outside << menuName(r->branch, r->service);
    }
    return outside;
}

// Writes one change to many menus in a few statements (a round trip per menu would make a
// large approval slow on PostgreSQL). set: the assignments, reading v.column3 on (the
// values after branch and service); only menus that pass condition change. The keys of the
// menus changed, which are the ones to log.
QSet<QString> updateMenus(Storage &storage, const QString &set, const QString &condition, QDate month,
                          const QVariantList &setParams, const std::vector<const SentRow *> &rows,
                          const std::function<QVariantList(const SentRow &)> &values, const QStringList &valueTypes)
{
    QSet<QString> changed;
    // The two codes are plain text, but the further values need their type spelled out: PostgreSQL
    // takes an untyped parameter in a VALUES list as text, which it would not assign to a
    // timestamp column.
    QString tuple = QStringLiteral("(?, ?");
    for (const QString &type : valueTypes)
        tuple += QStringLiteral(", ") + storage.dialect().typedPlaceholder(type);
    tuple += QLatin1Char(')');
    constexpr size_t Batch = 200;
    for (size_t from = 0; from < rows.size(); from += Batch) {
        const size_t to = std::min(rows.size(), from + Batch);
        QStringList tuples;
        // The binding order follows the statement: the SET parameters, then the tuples, then the
        // month. An approval binds the operator, four values per menu and the month, so a full
        // batch has 1 + 200 * 4 + 1 = 802. The condition comes last and must hold no question
        // mark, as nothing is bound for it.
        QVariantList params = setParams;
        for (size_t i = from; i < to; ++i) {
            tuples << tuple;
            params << rows[i]->branch << rows[i]->service << values(*rows[i]);
        }
        params << month;
        // The condition is tested by the UPDATE itself, so a menu that no longer meets it is left
        // alone and missing from RETURNING. Each change also raises NRVERSAO by one. SQLite and
        // PostgreSQL both name the columns of a VALUES list column1, column2 and so on, which the
        // set text relies on.
        QSqlQuery q = storage.exec(
            QStringLiteral("UPDATE CARDMES SET %1, NRVERSAO = NRVERSAO + 1 FROM (VALUES %2) AS v"
                           " WHERE CARDMES.CDFILIAL = v.column1 AND CARDMES.CDSERVFILI = v.column2"
                           " AND CARDMES.DTMESCARD = ? AND %3 RETURNING CARDMES.CDFILIAL, CARDMES.CDSERVFILI")
                .arg(set, tuples.join(QStringLiteral(", ")), condition),
            params);
        while (q.next())
            changed.insert(key(q.value(0).toString(), q.value(1).toString()));
    }
    return changed;
}

// One log entry per changed menu, in a few statements; the server's clock as DTSERVIDOR.
// Each entry keeps the latest item change of its menu it saw (NRULTHISTITEM), against which a
// later change shows the approval as changed after it; again marks an approval given once more
// after such a change.
void logChanges(Storage &storage, const QString &action, const QString &operatorCode, QDate month,
                const std::vector<const SentRow *> &rows, const QSet<QString> &changed, bool withStamp,
                const QVariant &general, bool again = false)
{
    // Rows that the UPDATE did not touch get no entry, so the log matches what was really written.
    std::vector<const SentRow *> logged;
    for (const SentRow *r : rows) {
        if (changed.contains(key(r->branch, r->service)))
            logged.push_back(r);
    }
    QStringList branches;
    for (const SentRow *r : logged)
        branches << r->branch;
    branches.removeDuplicates();
    // a substitute's entries name the operator they approved for
    const QHash<QString, QString> onBehalfOf = modules::delegatorsOf(storage, operatorCode, branches);
    // Twelve values per entry: five up to the operator, three for the client's time and the two
    // observations, three for the subquery and one for the delegating operator. The subquery
    // yields null for a menu without any item change.
    const QString tuple =
        QStringLiteral("(?, ?, ?, ?, ?, %1, ?, ?, ?, '%2', (SELECT MAX(h.NRHISTITEMCARD) FROM HISTITEMCARD h"
                       " WHERE h.CDFILIAL = ? AND h.CDSERVFILI = ? AND h.DTMESCARD = ?), ?)")
            .arg(storage.dialect().now(), again ? QStringLiteral("S") : QStringLiteral("N"));
    constexpr size_t Batch = 100;
    for (size_t from = 0; from < logged.size(); from += Batch) {
        const size_t to = std::min(logged.size(), from + Batch);
        QStringList tuples;
        QVariantList params;
        // Branch, service and month are bound twice, the second time for the subquery. An entry
        // without a stamp gets a null DTCLIENTE.
        for (size_t i = from; i < to; ++i) {
            const SentRow &r = *logged[i];
            tuples << tuple;
            params << r.branch << r.service << month << action << operatorCode
                   << (withStamp ? QVariant(r.stamp) : QVariant(QMetaType(QMetaType::QDateTime)))
                   << (r.observation.isValid() ? r.observation : QVariant(QMetaType(QMetaType::QString))) << general
                   << r.branch << r.service << month << textOrNull(onBehalfOf.value(r.branch));
        }
        storage.exec(QStringLiteral("INSERT INTO LOGAPROVCARD (CDFILIAL, CDSERVFILI, DTMESCARD, IDACAO, CDOPERADOR,"
                                    " DTSERVIDOR, DTCLIENTE, DSOBSAPROCARDFILI, DSGERAPROCARDFILI, IDAPROVAPOSALT,"
                                    " NRULTHISTITEM, CDOPEREMNOME) VALUES %1")
                         .arg(tuples.join(QStringLiteral(", "))),
                     params);
    }
}

// The reply of confirmar has three parts: a status text that is empty on success, the current
// rows, and "S" when at least one menu was held back by its restrictions.
wire::Value answer(const QString &status, const wire::Value &rows, bool restricted)
{
    return wire::Value(wire::ValueList{status, rows, restricted ? QStringLiteral("S") : QStringLiteral("N")});
}

} // namespace

namespace aprov_card_fili {

// Approves the marked rows for the branch. Two selections are at work: sel spans all services of
// the branches and serves the locks and the general observation, while pending limits which of the
// sent rows may be approved. A menu's state can refuse the whole call, drop a single menu, or pass
// it over silently, depending on the check.
wire::Value confirmar(CallContext &ctx, const QString &branchList, const QString &pendingPairs, QDate day,
                      const QString &observation, const wire::DataPacket *rows, const QString &number,
                      const QString &costType, const QString &, const QString &)
{
    const QString method = protocol::nameOf<protocol::aprov_card_fili::confirmar>();
    const QDate month(day.year(), day.month(), 1);

    const MenuSelection sel = readSelection(ctx.storage, ctx.operatorCode, method, branchList, QStringLiteral("T"));
    const rules::CodeList pairs = modules::parseServiceList(pendingPairs);
    if (pairs.all)
        throw CallError(
            wire::ErrBadArguments,
            QStringLiteral("confirmar: a lista de cardápios pendentes deve trazer os códigos de filial e serviço"
                           " entre \"_\", não \"T\"."));
    const MenuSelection pending = readSelection(ctx.storage, ctx.operatorCode, method, branchList, pendingPairs);

    // A function and not a stored result, because the rows have to be read at the moment of each
    // return; on success that is after the commit.
    const auto currentRows = [&] {
        return modules::approvalRows(ctx.storage, ctx.operatorCode, branchList, QStringLiteral("T"), month);
    };

    if (!rows) {
        Transaction tx(ctx.storage);
        storeGeneralObservation(ctx.storage, sel, month, observation, ctx.operatorCode, true);
        tx.commit();
        return answer(QString(), currentRows(), false);
    }

    const std::vector<SentRow> sent = readRows(*rows, method);
    std::vector<const SentRow *> candidates;
    QSet<QString> seen; // a menu sent twice is approved and logged once
    for (const SentRow &r : sent) {
        // Rows that are unmarked or not pending are passed over without an error. The stamp and
        // the operator are demanded just of the rows that remain, so the others may leave them
        // blank.
        if (!r.marked || !pending.includes(r.branch, r.service) || seen.contains(key(r.branch, r.service)))
            continue;
        seen.insert(key(r.branch, r.service));
        if (!r.stamp.isValid())
            badPacket(method,
                      QStringLiteral("o cardápio da %1 está marcado sem data de aprovação")
                          .arg(menuName(r.branch, r.service)));
        // The approval is stored under the session's operator, so a row that names somebody else
        // is refused instead of being rewritten.
        if (r.stampOperator != ctx.operatorCode)
            throw CallError(
                wire::ErrForbidden,
                QStringLiteral("confirmar: o cardápio da %1 traz o operador %2, não o operador da sessão %3.")
                    .arg(menuName(r.branch, r.service), r.stampOperator, ctx.operatorCode));
        candidates.push_back(&r);
    }

    // No menu is written until the checks below are through, so the early returns among them have
    // no approval to undo.
    Transaction tx(ctx.storage);
    const QHash<QString, MenuState> states = lockMenus(ctx.storage, sel.branches, month);
    const QSet<QString> changedSinceApproval = changedMenus(ctx.storage, sel.branches, month);

    // already approved (by this branch a moment ago, or by another session): nothing to do,
    // unless the menu changed after that approval, which the branch may then approve again
    std::vector<const SentRow *> open;
    QSet<QString> again;
    for (const SentRow *r : candidates) {
        const auto s = states.constFind(key(r->branch, r->service));
        if (s == states.cend())
            return answer(QStringLiteral("Cardápio de %1 da %2 não encontrado.")
                              .arg(month.toString(QStringLiteral("MM/yyyy")), menuName(r->branch, r->service)),
                          currentRows(), false);
        // Headquarters having approved first blocks the call. If both have approved, the row is
        // passed over below, even when its items changed since.
        if (s->approvedByHeadquarters && !s->approved)
            return answer(QStringLiteral("Operação bloqueada. Cardápio já aprovado pela matriz (%1).")
                              .arg(menuName(r->branch, r->service)),
                          currentRows(), false);
        if (!s->approved) {
            open.push_back(r);
        } else if (!s->approvedByHeadquarters && changedSinceApproval.contains(key(r->branch, r->service))) {
            open.push_back(r);
            again.insert(key(r->branch, r->service));
        }
    }
    // The limit day itself still counts: with a limit on the 10th, the 10th passes and the 11th is
    // refused. The server's date decides, not the client's stamp. One late menu refuses the whole
    // call, and a menu without a limit counts as late, because an invalid QDate compares as
    // earlier than any valid one.
    const QDate today = QDate::currentDate();
    for (const SentRow *r : open) {
        if (today > states.value(key(r->branch, r->service)).limit)
            return answer(DataLimite, currentRows(), false);
    }

    // The branch's own parameter decides whether its menus must keep their restrictions.
    bool restricted = false;
    {
        QSet<QString> restricting;
        QSqlQuery &q = ctx.storage.execCached(
            QStringLiteral("SELECT CDFILIAL FROM PARAMPLANEJA WHERE IDRESTRAPROVCARD = 'S'"), {});
        while (q.next())
            restricting.insert(q.value(0).toString());
        q.finish();
        // Unlike the checks before it, this one drops single menus and lets the rest go on: of
        // five open menus with one breaking its restrictions, four continue and the answer carries
        // "S".
        std::vector<const SentRow *> kept;
        for (const SentRow *r : open) {
            if (restricting.contains(r->branch)
                && modules::menuBreaksRestrictions(ctx.storage, r->branch, r->service, month)) {
                restricted = true;
                continue;
            }
            kept.push_back(r);
        }
        open.swap(kept);
    }

    // Comes after the restrictions, so menus already held back are not judged against the target.
    // A session holding the release right skips the check; otherwise a single menu outside the
    // target stops the whole approval.
    if (!open.empty() && releaseSchemeConfigured(ctx.storage)
        && !sessionHoldsGrant(ctx.storage, ctx.sessionDigest, ReleaseRight)) {
        QStringList outside;
        try {
            outside = outsideTarget(ctx, open, month, number, costType);
        } catch (const CostError &e) {
            // A calculation that fails is reported as a status, and nothing is approved without
            // its figures.
            return answer(e.message(), currentRows(), restricted);
        }
        if (!outside.isEmpty())
            return answer(QStringLiteral("Cardápio(s) fora da meta sem liberação: %1. Nada foi aprovado.")
                              .arg(outside.join(QStringLiteral("; "))),
                          currentRows(), restricted);
    }

    const QVariant general = textOrNull(observation);
    const auto obsOf = [](const SentRow &r) {
        return r.observation.isValid() ? r.observation : QVariant(QMetaType(QMetaType::QString));
    };
    // First approvals and repeated ones are written separately, because their update conditions
    // exclude each other and the log flags the repeated ones.
    std::vector<const SentRow *> fresh, repeated;
    for (const SentRow *r : open)
        (again.contains(key(r->branch, r->service)) ? repeated : fresh).push_back(r);
    // The value list returned for each row has to match column3 and column4 in the SET text, and
    // the type list after it; the single question mark there takes the operator.
    const auto approve = [&](const std::vector<const SentRow *> &rows, const QString &condition) {
        return updateMenus(
            ctx.storage,
            QStringLiteral("DTAPROCARDFILI = v.column3, CDOPERAPROCARDFILI = ?, DSOBSAPROCARDFILI = v.column4"),
            condition, month, {ctx.operatorCode}, rows,
            [&](const SentRow &r) {
                return QVariantList{r.stamp, obsOf(r)};
            },
            {QStringLiteral("TIMESTAMP"), QStringLiteral("VARCHAR")});
    };
    // the condition makes a second session that got here after us change nothing
    const QSet<QString> changed =
        approve(fresh, QStringLiteral("CARDMES.DTAPROCARDFILI IS NULL AND CARDMES.DTAPROCARDMATR IS NULL"));
    logChanges(ctx.storage, QStringLiteral("A"), ctx.operatorCode, month, fresh, changed, true, general);
    if (!repeated.empty()) {
        const QSet<QString> approvedAgain =
            approve(repeated, QStringLiteral("CARDMES.DTAPROCARDFILI IS NOT NULL AND CARDMES.DTAPROCARDMATR IS NULL"));
        logChanges(ctx.storage, QStringLiteral("A"), ctx.operatorCode, month, repeated, approvedAgain, true, general,
                   true);
    }
    // Reaches every menu of the selection in that month whose text differs, not just those
    // approved now. It is not logged separately, as the approval entries carry the text.
    storeGeneralObservation(ctx.storage, sel, month, observation, ctx.operatorCode, false);
    tx.commit();
    return answer(QString(), currentRows(), restricted);
}

// Withdraws the branch's approval from the marked rows. It returns the refreshed rows alone,
// without the status and flag that confirmar adds, so each refusal has to be an exception.
wire::Value cancelar(CallContext &ctx, const QString &branchList, const QString &serviceList, QDate day,
                     const QString &observation, const wire::DataPacket *rows, const QString &)
{
    const QString method = protocol::nameOf<protocol::aprov_card_fili::cancelar>();
    const QDate month(day.year(), day.month(), 1);

    const MenuSelection sel = readSelection(ctx.storage, ctx.operatorCode, method, branchList, serviceList);
    // Asked before the packet is looked at, so the right is needed even to save just the
    // observation through this method.
    if (!modules::operatorHoldsRight(ctx.storage, ctx.operatorCode, CancelRight))
        throw CallError(wire::ErrForbidden,
                        QStringLiteral("O operador %1 não tem permissão para cancelar a aprovação de cardápios.")
                            .arg(ctx.operatorCode));
    const std::vector<SentRow> sent = rows ? readRows(*rows, method) : std::vector<SentRow>();

    Transaction tx(ctx.storage);
    if (rows) {
        std::vector<const SentRow *> marked;
        QSet<QString> seen;
        for (const SentRow &r : sent) {
            // The selection made with serviceList is the filter here; there is no separate list of
            // pending menus. The first of two rows for one menu counts.
            if (r.marked && sel.includes(r.branch, r.service) && !seen.contains(key(r.branch, r.service))) {
                seen.insert(key(r.branch, r.service));
                marked.push_back(&r);
            }
        }
        const QHash<QString, MenuState> states = lockMenus(ctx.storage, sel.branches, month);
        std::vector<const SentRow *> approved;
        for (const SentRow *r : marked) {
            const auto s = states.constFind(key(r->branch, r->service));
            if (s == states.cend())
                throw CallError(wire::ErrBadArguments,
                                QStringLiteral("Cardápio de %1 da %2 não encontrado.")
                                    .arg(month.toString(QStringLiteral("MM/yyyy")), menuName(r->branch, r->service)));
            // One marked menu that headquarters has approved stops the whole withdrawal, whereas a
            // marked menu without a branch approval is simply left out.
            if (s->approvedByHeadquarters)
                throw CallError(wire::ErrForbidden,
                                QStringLiteral("Operação bloqueada. Cardápio já aprovado pela matriz (%1): a aprovação"
                                               " da filial não pode ser cancelada. Nada foi cancelado.")
                                    .arg(menuName(r->branch, r->service)));
            if (s->approved)
                approved.push_back(r);
        }
        // The approval's date and operator are cleared, while the row observation is replaced by
        // the one sent with the withdrawal, or by null. The SET text holds no question mark, hence
        // the empty parameter list.
        const QSet<QString> changed = updateMenus(
            ctx.storage,
            QStringLiteral("DTAPROCARDFILI = NULL, CDOPERAPROCARDFILI = NULL, DSOBSAPROCARDFILI = v.column3"),
            QStringLiteral("CARDMES.DTAPROCARDFILI IS NOT NULL AND CARDMES.DTAPROCARDMATR IS NULL"), month, {},
            approved,
            [](const SentRow &r) {
                return QVariantList{r.observation.isValid() ? r.observation : QVariant(QMetaType(QMetaType::QString))};
            },
            {QStringLiteral("VARCHAR")});
        // Action "C" is logged without the client's time, because the stamp in the row belongs to
        // the approval being withdrawn.
        logChanges(ctx.storage, QStringLiteral("C"), ctx.operatorCode, month, approved, changed, false,
                   textOrNull(observation));
    }
    // Logged as an entry of its own just when no packet came; otherwise the withdrawal entries
    // carry the text.
    storeGeneralObservation(ctx.storage, sel, month, observation, ctx.operatorCode, !rows);
    tx.commit();
    return modules::approvalRows(ctx.storage, ctx.operatorCode, branchList, serviceList, month);
}

} // namespace aprov_card_fili

} // namespace server
