/*
 * Turns the operator's choices into the list strings a server call takes and into message keys for
 * incomplete choices. The checks and list builders only read the struct. A caller asks
 * needsGroupBranches first, reads the group's branches if it answers true, and then hands them to
 * branchParam.
 */
#include "approval_criteria.h"

#include "host/services/helpers.h"
#include "rules/code_list.h"

namespace pla07600 {

bool ApprovalCriteria::hasGroup() const { return !host::EmptyString(group); }

QString ApprovalCriteria::branchProblem() const
{
    return !allBranches && pickedBranches.isEmpty() ? QStringLiteral("FILIAL_INF") : QString();
}

QString ApprovalCriteria::serviceProblem() const
{
    return !allServices && services.isEmpty() ? QStringLiteral("SERV_INF") : QString();
}

QString ApprovalCriteria::monthProblem() const { return monthEmpty ? QStringLiteral("MES_INF") : QString(); }

QString ApprovalCriteria::checkedServices() const { return allServices ? QStringLiteral("T") : services; }

QString ApprovalCriteria::servicesOrAll() const { return services.isEmpty() ? QStringLiteral("T") : services; }

bool ApprovalCriteria::needsGroupBranches() const { return !branchMode && hasGroup() && allBranches; }

QString ApprovalCriteria::branchParam(const QStringList &groupBranches) const
{
    // Branch mode is tested first, so a group or a picked list left in the struct has no effect on
    // it.
    if (branchMode)
        return rules::formatCodeList({processingBranch});
    if (!allBranches)
        return pickedBranches;
    if (!hasGroup())
        return QStringLiteral("T");
    return rules::formatCodeList(groupBranches);
}

QString wholeCodeList(const QString &list, int max)
{
    const QStringList codes = list.split(QLatin1Char('_'), Qt::SkipEmptyParts);
    if (codes.isEmpty())
        return {};
    QString out = rules::formatCodeList(codes);
    if (out.size() > max) {
        out.truncate(max);
        // Cuts back to the last separator: with max 8, "_001_002_" first becomes "_001_002", then
        // "_001_".
        out.truncate(out.lastIndexOf(QLatin1Char('_')) + 1);
    }
    return out;
}

QString monthFormat(const QString &shortDateFormat)
{
    QString format = shortDateFormat.left(15);
    // Counts the day's letters plus one separator. A day at the start loses the separator after
    // it, a later one the separator before it: "yyyy-MM-dd" gives "yyyy-MM", and "d/M/yyyy" gives
    // "M/yyyy", then "MM/yyyy".
    const int cut = format.contains(QLatin1String("dd")) ? 3 : 2;
    if (const qsizetype d = format.indexOf(QLatin1Char('d')); d == 0)
        format.remove(0, cut);
    else if (d > 0)
        format.remove(d - 1, cut);
    if (!format.contains(QLatin1String("MM"))) {
        if (const qsizetype m = format.indexOf(QLatin1Char('M')); m >= 0)
            format.insert(m + 1, QLatin1Char('M'));
    }
    return format.left(15);
}

} // namespace pla07600
