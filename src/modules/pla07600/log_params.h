#pragma once
// The approval-log report's query parameters without the report screen: what its criteria
// hold and what it takes from the approval screen that opened it (ApprovalContext), written
// into the parameters a report definition holds.

#include <QDateTime>
#include <QString>

#include <optional>

namespace host::report {
class ReportParams;
}

namespace pla07600 {

// What the report takes from the open approval screen: the chosen cost type's code (two
// characters) and the number of its last cost calculation.
struct ApprovalContext {
    QString costTypeCode;
    QString planNumber;
    QDate month; // the approval screen's month (invalid when none is typed)
};

struct LogParams {
    bool allServices = true; // "Todos" rather than "Lista"
    QString services;        // stListServRel
    QString branch;          // the branch code as typed
    QDateTime month;         // the month edit's date (invalid when empty)
    bool approvedOnly = false;
    // Empty when no approval screen is open: the plan number and cost type are then empty.
    std::optional<ApprovalContext> approval;

    // Sets each parameter the report holds: L_SERVICO1 and L_SERVICO2 ("T" or the list),
    // P_CDSERVFILI (the list as kept), P_CDFILIAL, P_DTMESAPROVLOG, P_CARDAPROV ("S" for
    // approved only, otherwise "T") and P_DSCARDAPROV (the same as the header
    // says it: "Sim" or "Todos"), P_NRCONSPLAN, P_DTINICIAL and P_DTFINAL (the month's
    // first and last day), P_DTMESINICIAL (the first day of the eleventh month before),
    // P_CDTIPOCUSTO.
    void apply(host::report::ReportParams &params) const;
};

} // namespace pla07600
