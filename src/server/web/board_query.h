#pragma once
// What the web status board shows, read with the operator's branch rights on the day (their
// own branches, FILIOPER, and those delegated to them for it): the months and branch groups to
// choose from, a page of lines, one per branch service menu of a month, the month's figures per
// group, and the month's approval log as CSV. Nothing here writes business data.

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
    QDate today;   // decides the delegations in force and what is past its limit date
    QDate month;   // the first day
    QString group; // CDGRUPFILI; empty: every group
    // CDTIPOCUSTO to price every menu under, as the desktop's cost-type choice does; empty:
    // each branch's planning cost type (PARAMPLANEJA)
    QString costType;
};

// A menu's place in the board's order (branch, then service): where a page starts or ends.
struct BoardKey {
    QString branch;
    QString service;
    bool operator==(const BoardKey &) const = default;
};

// Which page: the first, the one after a key or the one before it.
struct BoardPaging {
    enum class From { First, After, Before };
    From from = From::First;
    BoardKey key; // for After and Before
    int size = 100;
};

struct BoardPage {
    QList<BoardLine> lines; // in the board's order
    bool hasPrevious = false;
    bool hasNext = false;
};

// The month's menus of a group, or of every group (empty code): counted in the database, so
// that they do not depend on the page shown.
struct BoardGroupSummary {
    QString code;
    QString name;
    int menus = 0;
    int approved = 0;
    int pastLimit = 0;
    int changedAfterApproval = 0;
    int pending() const { return menus - approved - pastLimit; }
};

// The months with menus of the operator's branches, newest first.
QList<QDate> boardMonths(Storage &storage, const QString &operatorCode, QDate today = QDate::currentDate());
// The branch groups that hold at least one of the operator's branches.
QList<BoardGroup> boardGroups(Storage &storage, const QString &operatorCode, QDate today = QDate::currentDate());
// Every cost type, by code.
QList<BoardCostType> boardCostTypes(Storage &storage);
// One page of the filter's lines, read from the key on (keyset paging: no rows are skipped
// over, so a page costs the same wherever it lies).
BoardPage boardLines(Storage &storage, const BoardFilter &filter, const BoardPaging &paging);
// The filter's menus for all its groups first (code empty), then per group by name.
QList<BoardGroupSummary> boardSummary(Storage &storage, const BoardFilter &filter);
// The approval log of the month (UTF-8 with a byte-order mark, ';', CRLF).
QByteArray approvalLogCsv(Storage &storage, const BoardFilter &filter);

} // namespace web
} // namespace server
