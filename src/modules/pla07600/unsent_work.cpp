/*
 * Keeps a snapshot of the changed approval rows and compares it with the rows after a reload. of
 * must run before the reload, while the data still carries the originals that show what was typed.
 * restore and approvalChanged then find each row again by its branch/service key: the first writes
 * texts and marks back as edits, the second only reports keys.
 */
#include "unsent_work.h"

#include "host/data/bookmark.h"
#include "host/data/client_data_set.h"
#include "host/data/disable_controls.h"
#include "host/data/field.h"

#include "wire/packet.h"

namespace pla07600 {

namespace {

const QString kObservation = QStringLiteral("DSOBSAPROCARDFILI");
const QString kGeneral = QStringLiteral("DSGERAPROCARDFILI");
const QString kApproved = QStringLiteral("DTAPROCARDFILI");

// An empty text and a null are the same to the operator.
bool sameText(const wire::Value &a, const wire::Value &b)
{
    return (a.isNull() ? QString() : a.toText()) == (b.isNull() ? QString() : b.toText());
}

} // namespace

UnsentWork UnsentWork::of(const host::ClientDataSet &rows)
{
    UnsentWork work;
    if (!rows.active())
        return work;
    const wire::DataPacket p = rows.data();
    const int branch = p.fieldIndex(QStringLiteral("CDFILIAL"));
    const int service = p.fieldIndex(QStringLiteral("CDSERVFILI"));
    const int mark = p.fieldIndex(QStringLiteral("IDMARCADO"));
    const int observation = p.fieldIndex(kObservation);
    const int general = p.fieldIndex(kGeneral);
    const int approved = p.fieldIndex(kApproved);
    // One missing column gives an empty snapshot, because the indexes are used unchecked below.
    if (branch < 0 || service < 0 || mark < 0 || observation < 0 || general < 0 || approved < 0)
        return work;
    for (const auto &[index, original] : p.originals) {
        const wire::Row &now = p.rows[size_t(index)];
        Row r;
        r.key = now[size_t(branch)].toText() + QLatin1Char('/') + now[size_t(service)].toText();
        r.mark = now[size_t(mark)].isNull() ? QString() : now[size_t(mark)].toText();
        r.approved = !now[size_t(approved)].isNull();
        // Measured against the original, so a text that was typed and then put back does not count
        // as typed.
        r.observationTyped = !sameText(now[size_t(observation)], original[size_t(observation)]);
        r.generalTyped = !sameText(now[size_t(general)], original[size_t(general)]);
        // The present values are kept for untouched texts too; the two Typed flags alone decide
        // what restore writes.
        r.observation = now[size_t(observation)];
        r.general = now[size_t(general)];
        work.m_rows.push_back(std::move(r));
    }
    return work;
}

QStringList UnsentWork::keys() const
{
    QStringList out;
    for (const Row &r : m_rows)
        out << r.key;
    return out;
}

void UnsentWork::restore(host::ClientDataSet &rows, const QSet<QString> &marks) const
{
    if (!rows.active() || m_rows.empty())
        return;
    host::DisableControls quiet(rows);
    host::BookmarkGuard position(rows);
    host::Field *mark = rows.fieldByName(QStringLiteral("IDMARCADO"));
    host::Field *observation = rows.fieldByName(kObservation);
    host::Field *general = rows.fieldByName(kGeneral);
    const host::Field *approved = rows.fieldByName(kApproved);
    for (const Row &r : m_rows) {
        // The key is split at its first slash, so "0002/00015" looks for branch 0002 and service
        // 00015. A row the reload no longer holds is skipped.
        if (!rows.locate(QStringLiteral("CDFILIAL;CDSERVFILI"),
                         {r.key.left(r.key.indexOf(QLatin1Char('/'))), r.key.mid(r.key.indexOf(QLatin1Char('/')) + 1)}))
            continue;
        const bool observationBack = r.observationTyped && !sameText(observation->value(), r.observation);
        const bool generalBack = r.generalTyped && !sameText(general->value(), r.general);
        // isNull is the opposite of approved, so unequal here means unchanged: a row unapproved
        // before (false) and still null now (true) is marked again.
        const bool remark = marks.contains(r.key) && r.mark == QLatin1String("S") && approved->isNull() != r.approved;
        // Leaves rows that already hold everything without an edit, so they do not become unsent
        // changes.
        if (!observationBack && !generalBack && !remark)
            continue;
        rows.edit();
        if (observationBack)
            observation->setValue(r.observation);
        if (generalBack)
            general->setValue(r.general);
        if (remark)
            mark->setValue(QStringLiteral("S"));
        rows.post();
    }
}

QStringList UnsentWork::approvalChanged(const host::ClientDataSet &rows) const
{
    QStringList changed;
    if (!rows.active())
        return changed;
    // a private copy: the grid's cursor stays
    host::ClientDataSet copy;
    copy.setData(rows.data());
    const host::Field *approved = copy.fieldByName(kApproved);
    for (const Row &r : m_rows) {
        if (r.mark != QLatin1String("S"))
            continue;
        const qsizetype slash = r.key.indexOf(QLatin1Char('/'));
        // The reverse of the test in restore: equal means the approval was filled or emptied since
        // the snapshot. The field is read only after locate has found the row; a row that is gone
        // is not reported.
        if (copy.locate(QStringLiteral("CDFILIAL;CDSERVFILI"), {r.key.left(slash), r.key.mid(slash + 1)})
            && approved->isNull() == r.approved)
            changed << r.key;
    }
    return changed;
}

} // namespace pla07600
