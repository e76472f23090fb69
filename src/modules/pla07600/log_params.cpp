#include "log_params.h"

#include "host/report/report_params.h"
#include "host/services/helpers.h"

namespace pla07600 {

void LogParams::apply(host::report::ReportParams &params) const
{
    const auto param = [&params](const char *name) -> host::report::ReportParam * {
        const QString key = QString::fromLatin1(name);
        return params.ExistParam(key) ? &params.ParamByName(key) : nullptr;
    };
    const QString serviceList = allServices ? QStringLiteral("T") : services;
    if (auto *p = param("L_SERVICO1"))
        p->setValue(serviceList);
    if (auto *p = param("L_SERVICO2"))
        p->setValue(serviceList);
    if (auto *p = param("P_CDSERVFILI"))
        p->setAsString(services);
    if (auto *p = param("P_CDFILIAL"))
        p->setAsString(branch);
    if (auto *p = param("P_DTMESAPROVLOG"))
        p->setAsDate(month.date());
    if (auto *p = param("P_CARDAPROV"))
        p->setAsString(approvedOnly ? QStringLiteral("S") : QStringLiteral("T"));
    // the same choice as the header says it: only approved menus, or all of them
    if (auto *p = param("P_DSCARDAPROV"))
        p->setAsString(approvedOnly ? QStringLiteral("Sim") : QStringLiteral("Todos"));
    if (auto *p = param("P_NRCONSPLAN"))
        p->setAsString(approval ? approval->planNumber : QString());
    if (auto *p = param("P_DTINICIAL"))
        p->setAsDateTime(host::PriDiaMes(month));
    if (auto *p = param("P_DTFINAL"))
        p->setAsDateTime(host::UltimoDiaMes(month));
    // the first of the twelve months up to the one chosen (the view over months, PLA07604)
    if (auto *p = param("P_DTMESINICIAL"))
        p->setAsDateTime(host::PriDiaMes(month).addMonths(-11));
    if (auto *p = param("P_CDTIPOCUSTO"))
        p->setAsString(approval ? approval->costTypeCode : QString());
}

} // namespace pla07600
