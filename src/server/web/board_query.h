#pragma once
// What the web status board shows, read with the operator's branch rights (FILIOPER): the
// months and branch groups to choose from, one line per branch service menu of a month, and
// the month's approval log as CSV. Nothing here writes business data.

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

namespace server {

class Storage;

namespace web {

struct BoardGroup {
    QString code;
    QString name;
};

struct BoardCostType {
    QString code; // CDTIPOCUSTO
    QString name;
};

struct BoardLine {
    enum class State { Pending, Approved, PastLimit };
    // NoCostType: the branch has no planning cost type (PARAMPLANEJA) to price its menus under
    enum class Target { NoCostType, NoTarget, Inside, Outside };

    QString branch;
    QString branchName;
    QString service;
    QString serviceName;
    State state = State::Pending;
    QDateTime approvedAt; // from the approval log; the menu's stamp when the log has none
    QString approvedBy;   // operator code and name
    QDate limit;
    QDateTime headquartersApprovedAt; // invalid while headquarters has not approved
    Target target = Target::NoCostType;
    BoardCostType costType; // the type the menu was priced under; empty code: none
    double difference = 0;  // planned against standard cost per meal, percent
    bool restricted = false;
    bool changedAfterApproval = false; // an item changed after the branch's approval
};

struct BoardFilter {
    QString operatorCode;
    QDate month;   // the first day
    QString group; // CDGRUPFILI; empty: every group
    // CDTIPOCUSTO to price every menu under, as the desktop's cost-type choice does; empty:
    // each branch's planning cost type (PARAMPLANEJA)
    QString costType;
};

// The months with menus of the operator's branches, newest first.
QList<QDate> boardMonths(Storage &storage, const QString &operatorCode);
// The branch groups that hold at least one of the operator's branches.
QList<BoardGroup> boardGroups(Storage &storage, const QString &operatorCode);
// Every cost type, by code.
QList<BoardCostType> boardCostTypes(Storage &storage);
// today decides what is past its limit date.
QList<BoardLine> boardLines(Storage &storage, const BoardFilter &filter, QDate today);
// The approval log of the month (UTF-8 with a byte-order mark, ';', CRLF).
QByteArray approvalLogCsv(Storage &storage, const BoardFilter &filter);

} // namespace web
} // namespace server
