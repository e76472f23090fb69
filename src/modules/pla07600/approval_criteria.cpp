#include "approval_criteria.h"

#include "host/services/helpers.h"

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
    if (branchMode)
        return QLatin1Char('_') + processingBranch + QLatin1Char('_');
    if (!allBranches)
        return pickedBranches;
    if (!hasGroup())
        return QStringLiteral("T");
    QString param = QStringLiteral("_");
    for (const QString &code : groupBranches)
        param += code + QLatin1Char('_');
    return param;
}

QString wholeCodeList(const QString &list, int max)
{
    const QStringList codes = list.split(QLatin1Char('_'), Qt::SkipEmptyParts);
    if (codes.isEmpty())
        return {};
    QString out = QLatin1Char('_') + codes.join(QLatin1Char('_')) + QLatin1Char('_');
    if (out.size() > max) {
        out.truncate(max);
        out.truncate(out.lastIndexOf(QLatin1Char('_')) + 1);
    }
    return out;
}

QString monthFormat(const QString &shortDateFormat)
{
    QString format = shortDateFormat.left(15);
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
