#pragma once
// The approval screen's selection criteria without their controls: what the operator chose
// (group, all or picked branches, all or picked services, month) and the rules on it: the
// checks, the branch list parameter every server call receives, the picked-branch list cut
// and the month display format. The screen reads its controls into ApprovalCriteria and
// reports what a check returns; nothing here shows anything or moves the focus.

#include <QString>
#include <QStringList>

namespace pla07600 {

struct ApprovalCriteria {
    QString group;           // the group of branches as typed; blank for none
    bool allBranches = true; // "Todas" rather than "Lista"
    QString pickedBranches;  // stListFili
    bool allServices = true; // "Todos" rather than "Lista"
    QString services;        // stListServ
    bool monthEmpty = false; // the month edit holds no date

    // Branch mode: the screen works on the processing branch alone.
    bool branchMode = false;
    QString processingBranch;

    bool hasGroup() const;

    // The catalogue key of what is wrong, or an empty string: a picked-branch list chosen but
    // empty (FILIAL_INF), a service list chosen but empty (SERV_INF), no month (MES_INF).
    QString branchProblem() const;
    QString serviceProblem() const;
    QString monthProblem() const;

    // The service list once the service check passes: "T" for all services, otherwise the
    // picked list unchanged.
    QString checkedServices() const;
    // The service list the month search sends: "T" when none is set.
    QString servicesOrAll() const;

    // Whether branchParam needs the branches of the group (all branches of a given group).
    bool needsGroupBranches() const;
    // stPCDFILIAL: in branch mode "_" + that branch + "_"; "T" for all branches without a
    // group; "_" + each branch of the group + "_" for all branches of a group; the picked
    // list for "Lista". groupBranches are the group's branch codes, read when
    // needsGroupBranches() says so.
    QString branchParam(const QStringList &groupBranches = {}) const;
};

// The longest picked-branch list the screen keeps.
inline constexpr int kMaxListFili = 2000;

// The picked-branch list as "_" + code + "_" + ... + "_", at most max characters. Empty
// entries (the "_" added before a search that was given up) are dropped, and a cut never
// leaves part of a code behind: the server refuses a list with one.
QString wholeCodeList(const QString &list, int max = kMaxListFili);

// The month display format made from a short date format: the day and one separator taken
// out, the month in two digits ("dd/MM/yyyy" gives "MM/yyyy").
QString monthFormat(const QString &shortDateFormat);

} // namespace pla07600
