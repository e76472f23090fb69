/*
 * Works directly on the approval data set: fills the display fields of a row, decides whether its
 * mark may change, and collects, stamps or removes the marked rows. The methods share no state but
 * that data set, where IDMARCADO holds the mark as "S" or "N". Loops move its cursor with the
 * display switched off, while the filter tests run on a copy. pendingPairs depends on calcFields,
 * because it takes an empty DTAPROVACAO to mean that the branch has not approved the menu yet.
 */
#include "approval_rows.h"

#include "host/data/bookmark.h"
#include "host/data/client_data_set.h"
#include "host/data/disable_controls.h"
#include "rules/cost_target.h"
#include "rules/code_list.h"

#include <QLocale>

#include <memory>

namespace pla07600 {

namespace {

const QString kMarcado = QStringLiteral("IDMARCADO");
const QString kChave = QStringLiteral("CDFILIAL;CDSERVFILI");

} // namespace

bool ApprovalRows::limitPassed(const host::Field *limit, const QDate &today)
{
    // The null test must come first, as an empty limit has no date to compare. The day of the
    // limit itself is still open: a limit of 15/03 passes on 16/03.
    return limit->isNull() || today > limit->asDate();
}

QString ApprovalRows::dateAndWeekday(const QDateTime &dt)
{
    const QLocale locale;
    const QString day = locale.dayName(dt.date().dayOfWeek(), QLocale::ShortFormat);
    // Rebuilds the weekday from at most three letters, which also drops a trailing dot: "sex."
    // becomes "Sex".
    return locale.toString(dt.date(), QLocale::ShortFormat) + QLatin1Char(' ') + day.left(1).toUpper() + day.mid(1, 2);
}

void ApprovalRows::calcFields(host::ClientDataSet &ds)
{
    const host::Field *limit = ds.fieldByName(QStringLiteral("DTLIMAPROVFILI"));
    const host::Field *approved = ds.fieldByName(QStringLiteral("DTAPROCARDFILI"));
    ds.fieldByName(QStringLiteral("DTLIMITE"))
        ->setValue(limit->isNull() ? QString() : dateAndWeekday(limit->asDateTime()));
    QString approval;
    // The text stays empty without an approval date, and pendingPairs relies on that emptiness, so
    // no placeholder may be put here.
    if (!approved->isNull()) {
        const QDateTime at = approved->asDateTime();
        approval = dateAndWeekday(at) + QLatin1Char(' ') + at.time().toString(QStringLiteral("hh:mm"))
            + QLatin1Char(' ') + ds.fieldByName(QStringLiteral("NMOPERADOR"))->asString();
    }
    ds.fieldByName(QStringLiteral("DTAPROVACAO"))->setValue(approval);
    // This field and DSSITUACAO are looked up with findField because a data set may lack them;
    // they are then skipped, while the fields above are required.
    if (host::Field *changed = ds.findField(QStringLiteral("DSALTERACAO")))
        changed->setValue(changedAfterApproval(ds) ? QStringLiteral("Alterado após aprovação") : QString());
    if (host::Field *situation = ds.findField(QStringLiteral("DSSITUACAO")))
        situation->setValue(situationOf(ds, QDate::currentDate()));
}

QString ApprovalRows::situationOf(const host::ClientDataSet &ds, const QDate &today)
{
    // Headquarters' approval is tested before the limit, so a row that has both shows the
    // approval.
    if (!ds.fieldByName(QStringLiteral("DTAPROCARDMATR"))->isNull())
        return QStringLiteral("Aprovado pela matriz");
    const host::Field *limit = ds.fieldByName(QStringLiteral("DTLIMAPROVFILI"));
    // limitPassed counts an empty limit as passed, so without the null test a row with no limit
    // would read "Prazo vencido".
    if (!limit->isNull() && limitPassed(limit, today))
        return QStringLiteral("Prazo vencido");
    return {};
}

bool ApprovalRows::changedAfterApproval(const host::ClientDataSet &ds)
{
    const host::Field *changed = ds.findField(QStringLiteral("IDALTAPOSAPROV"));
    return changed && changed->asString() == QLatin1String("S");
}

bool ApprovalRows::observationReadOnly(const QDate &today) const
{
    // With no rows there is no field value to judge, so this test has to come first. The fields
    // below are read from the row under the cursor, so the first row decides only while the cursor
    // stands on it.
    if (m_rows.isEmpty())
        return true;
    return limitPassed(m_rows.fieldByName(QStringLiteral("DTLIMAPROVFILI")), today)
        || !m_rows.fieldByName(QStringLiteral("DTAPROCARDMATR"))->isNull();
}

QString ApprovalRows::markProblem(const QDate &today) const
{
    // Needs a current row. When both reasons apply, headquarters' approval is the one reported.
    if (!m_rows.fieldByName(QStringLiteral("DTAPROCARDMATR"))->isNull())
        return QStringLiteral("CARD_APROV");
    if (limitPassed(m_rows.fieldByName(QStringLiteral("DTLIMAPROVFILI")), today))
        return QStringLiteral("DATA_LIMITE");
    return {};
}

bool ApprovalRows::markAsksRestrictions() const
{
    // Looks at the mark as it is before the click: "N" means it is about to be set. It therefore
    // has to be asked before toggleMark, which reverses the answer.
    return m_rows.fieldByName(kMarcado)->asString() == QLatin1String("N")
        && m_rows.fieldByName(QStringLiteral("IDRESTRAPROVCARD"))->asString() == QLatin1String("S");
}

void ApprovalRows::toggleMark()
{
    host::Field *mark = m_rows.fieldByName(kMarcado);
    // The row must be in edit state before its mark is written, and posting at once leaves no edit
    // open. A mark other than "N" turns into "N".
    m_rows.edit();
    mark->setValue(mark->asString() == QLatin1String("N") ? QStringLiteral("S") : QStringLiteral("N"));
    m_rows.post();
}

bool ApprovalRows::canMarkAll(const QDate &today) const
{
    return m_rows.active() && !m_rows.isEmpty()
        && !limitPassed(m_rows.fieldByName(QStringLiteral("DTLIMAPROVFILI")), today);
}

void ApprovalRows::markAll(const QString &flag)
{
    // the display resumes once the position is back
    host::DisableControls quiet(m_rows);
    host::BookmarkGuard position(m_rows);
    // The field pointers are fetched once; during the loop they give the values of whichever row
    // the cursor has reached.
    host::Field *mark = m_rows.fieldByName(kMarcado);
    const host::Field *matriz = m_rows.fieldByName(QStringLiteral("DTAPROCARDMATR"));
    for (m_rows.first(); !m_rows.eof(); m_rows.next()) {
        // Only headquarters' approval exempts a row here. The limit is not tested row by row,
        // since canMarkAll judges it once on the current row.
        if (!matriz->isNull())
            continue;
        m_rows.edit();
        mark->setValue(flag);
        m_rows.post();
    }
}

bool ApprovalRows::anyRowPasses(const QString &filter) const
{
    // A closed data set answers false before its data is copied. Otherwise the filter goes on the
    // copy, and a row that survives it means yes.
    if (!m_rows.active())
        return false;
    auto copy = std::make_unique<host::ClientDataSet>();
    copy->setData(m_rows.data());
    copy->setFilter(filter);
    copy->setFiltered(true);
    return !copy->isEmpty();
}

bool ApprovalRows::anyMarked() const { return anyRowPasses(QStringLiteral("IDMARCADO = 'S'")); }

bool ApprovalRows::anyMarkedWithRestriction() const
{
    return anyRowPasses(QStringLiteral("IDMARCADO = 'S'AND IDRESTRAPROVCARD = ") + QStringLiteral("'S'"));
}

bool ApprovalRows::anyMarkedApproved() const
{
    // a menu changed after its approval counts too (the question is the same), though it is
    // pending and approved again (pendingPairs)
    return anyRowPasses(QStringLiteral("IDMARCADO = 'S' AND DTAPROCARDFILI IS NOT NULL"));
}

bool ApprovalRows::anyMarkedNotApproved() const
{
    // Not the opposite of anyMarkedApproved: with one approved and one unapproved row marked, both
    // return true.
    return anyRowPasses(QStringLiteral("IDMARCADO = 'S' AND DTAPROCARDFILI IS NULL"));
}

bool ApprovalRows::hasChanges() const { return m_rows.active() && m_rows.changeCount() > 0; }

ApprovalRows::PendingPairs ApprovalRows::pendingPairs() const
{
    host::DisableControls quiet(m_rows);
    host::BookmarkGuard position(m_rows);
    const host::Field *mark = m_rows.fieldByName(kMarcado);
    const host::Field *consProd = m_rows.fieldByName(QStringLiteral("IDCONSPROD"));
    const host::Field *approval = m_rows.fieldByName(QStringLiteral("DTAPROVACAO"));
    const host::Field *filial = m_rows.fieldByName(QStringLiteral("CDFILIAL"));
    const host::Field *servico = m_rows.fieldByName(QStringLiteral("CDSERVFILI"));
    PendingPairs result;
    for (m_rows.first(); !m_rows.eof(); m_rows.next()) {
        if (mark->asString() != QLatin1String("S"))
            continue;
        // Stops at the first such row and leaves pairs unfinished, without its closing "_", so a
        // caller must look at consProdMissing before using pairs. The position guard still
        // restores the cursor on this return.
        if (consProd->asString() == QLatin1String("XXX")) {
            result.consProdMissing = true;
            return result;
        }
        // Each pair brings its own leading "_" and the line after the loop adds the last one:
        // branch 0001 with services 01 and 02 gives "_000101_000102_".
        if (approval->asString().isEmpty() || changedAfterApproval(m_rows))
            result.pairs += QLatin1Char('_') + filial->asString() + servico->asString();
    }
    result.pairs += QLatin1Char('_');
    return result;
}

QString ApprovalRows::markedBranches() const
{
    host::DisableControls quiet(m_rows);
    const host::Field *mark = m_rows.fieldByName(kMarcado);
    const host::Field *filial = m_rows.fieldByName(QStringLiteral("CDFILIAL"));
    QStringList branches;
    for (m_rows.first(); !m_rows.eof(); m_rows.next()) {
        if (mark->asString() != QLatin1String("S"))
            continue;
        const QString branch = filial->asString();
        // Compares with the last branch added only, so a branch is listed once just where its rows
        // stand together: 01, 01, 02, 01 gives 01, 02, 01.
        if (branches.isEmpty() || branch != branches.last())
            branches << branch;
    }
    return rules::formatCodeList(branches);
}

QSet<QString> ApprovalRows::markedMenus() const
{
    host::DisableControls quiet(m_rows);
    host::BookmarkGuard position(m_rows);
    const host::Field *mark = m_rows.fieldByName(kMarcado);
    const host::Field *filial = m_rows.fieldByName(QStringLiteral("CDFILIAL"));
    const host::Field *servico = m_rows.fieldByName(QStringLiteral("CDSERVFILI"));
    QSet<QString> menus;
    for (m_rows.first(); !m_rows.eof(); m_rows.next()) {
        // The key is branch followed by service with nothing between them; markAgain builds the
        // same key, so the two must change together. Take this set before the reload, as it is
        // read from the current marks.
        if (mark->asString() == QLatin1String("S"))
            menus.insert(filial->asString() + servico->asString());
    }
    return menus;
}

void ApprovalRows::markAgain(const QSet<QString> &menus)
{
    if (menus.isEmpty() || !m_rows.active())
        return;
    host::DisableControls quiet(m_rows);
    host::BookmarkGuard position(m_rows);
    host::Field *mark = m_rows.fieldByName(kMarcado);
    const host::Field *matriz = m_rows.fieldByName(QStringLiteral("DTAPROCARDMATR"));
    const host::Field *filial = m_rows.fieldByName(QStringLiteral("CDFILIAL"));
    const host::Field *servico = m_rows.fieldByName(QStringLiteral("CDSERVFILI"));
    for (m_rows.first(); !m_rows.eof(); m_rows.next()) {
        // Leaves out rows that headquarters has approved and rows already marked, which need no
        // second edit. A remembered menu that is absent after the reload simply matches nothing.
        if (!matriz->isNull() || mark->asString() == QLatin1String("S")
            || !menus.contains(filial->asString() + servico->asString()))
            continue;
        m_rows.edit();
        mark->setValue(QStringLiteral("S"));
        m_rows.post();
    }
}

void ApprovalRows::stampApproval(const QDateTime &now, const QString &operador, const QString &nome)
{
    host::DisableControls quiet(m_rows);
    host::BookmarkGuard position(m_rows);
    host::Field *mark = m_rows.fieldByName(kMarcado);
    host::Field *approved = m_rows.fieldByName(QStringLiteral("DTAPROCARDFILI"));
    host::Field *operadorField = m_rows.fieldByName(QStringLiteral("CDOPERAPROCARDFILI"));
    host::Field *nomeField = m_rows.fieldByName(QStringLiteral("NMOPERADOR"));
    for (m_rows.first(); !m_rows.eof(); m_rows.next()) {
        if (mark->asString() != QLatin1String("S"))
            continue;
        m_rows.edit();
        // An approval that still stands keeps its date and operator; one whose menu changed
        // afterwards is overwritten. All rows stamped in one call get the same time, because now
        // is passed in.
        if (approved->isNull() || changedAfterApproval(m_rows)) {
            approved->setValue(now);
            operadorField->setValue(operador);
            nomeField->setValue(nome);
        }
        m_rows.post();
    }
}

bool ApprovalRows::outsideTarget(const host::ClientDataSet &costs)
{
    // All three arguments are plain numbers, so a swapped order would still compile: difference
    // first, then the maximum, then the minimum.
    return rules::isOutsideTarget(costs.fieldByName(QStringLiteral("DIFECUSTO"))->asFloat(),
                                  costs.fieldByName(QStringLiteral("VRPEMAXDIFPLAPA"))->asFloat(),
                                  costs.fieldByName(QStringLiteral("VRPEMINDIFPLAPA"))->asFloat());
}

QStringList ApprovalRows::markedOutside(host::ClientDataSet &costs, bool remove)
{
    host::DisableControls quiet(m_rows);
    const host::Field *filial = costs.fieldByName(QStringLiteral("CDFILIAL"));
    const host::Field *servico = costs.fieldByName(QStringLiteral("CDSERVFILI"));
    const host::Field *mark = m_rows.fieldByName(kMarcado);
    const host::Field *rowFilial = m_rows.fieldByName(QStringLiteral("CDFILIAL"));
    const host::Field *rowServico = m_rows.fieldByName(QStringLiteral("CDSERVFILI"));
    QStringList found;
    // Walks the cost rows and looks up the approval row for each. The conditions must keep their
    // order, because mark belongs to the right row only after locate has found it and moved the
    // cursor there.
    for (costs.first(); !costs.eof(); costs.next()) {
        if (outsideTarget(costs)
            && m_rows.locate(kChave, {filial->asString(), servico->asString()}, {.caseInsensitive = true})
            && mark->asString() == QLatin1String("S")) {
            // The text is built before the deletion, while the cursor is still on the row.
            // Deleting does not disturb the loop, which advances through costs and not through the
            // approval rows.
            found << rowFilial->asString() + QLatin1Char('/') + rowServico->asString();
            if (remove)
                m_rows.deleteRecord();
        }
    }
    return found;
}

// Listing and removing share one walk, so both choose rows by the same test.
QStringList ApprovalRows::markedOutsideTarget(host::ClientDataSet &costs) { return markedOutside(costs, false); }

QStringList ApprovalRows::removeMarkedOutsideTarget(host::ClientDataSet &costs) { return markedOutside(costs, true); }

} // namespace pla07600
