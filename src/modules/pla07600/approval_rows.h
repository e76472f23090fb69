#pragma once
// The approval rows (cdsAprovCardFil) and their rules without the grid: the calculated
// display fields, when observations are read-only, when a row may be marked, marking all,
// the tests on marked rows, the pending-pair scan, the approval stamp and the marked rows
// outside their service's target. The screen calls these and reports the catalogue keys they
// return; nothing here shows anything.

#include <QDate>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

namespace host {
class ClientDataSet;
class Field;
} // namespace host

namespace pla07600 {

class ApprovalRows {
public:
    explicit ApprovalRows(host::ClientDataSet &rows) : m_rows(rows) {}

    // Today is later than the day of the limit; an empty limit counts as passed.
    static bool limitPassed(const host::Field *limit, const QDate &today);
    // "15/03/2024 Sex": the short date and the abbreviated weekday in the system's language,
    // first letter in upper case and three letters in all.
    static QString dateAndWeekday(const QDateTime &dt);
    // What keeps the row from being marked, shown in the grid before a click: "Aprovado pela
    // matriz" (headquarters approved it), "Prazo vencido" (its limit has passed), else empty.
    static QString situationOf(const host::ClientDataSet &ds, const QDate &today);
    // DTLIMITE, DTAPROVACAO, DSALTERACAO and DSSITUACAO of the current row of ds.
    static void calcFields(host::ClientDataSet &ds);
    // The current row of ds is a menu whose items changed after the branch approved it
    // (IDALTAPOSAPROV "S", when the server sends it): it shows "Alterado após aprovação", counts
    // as pending and is stamped anew, so that marked it is approved again.
    static bool changedAfterApproval(const host::ClientDataSet &ds);

    // The first row decides for every row until the next load: observations are read-only
    // when its limit has passed or headquarters approved it; with no rows they are too.
    bool observationReadOnly(const QDate &today) const;

    // Whether the current row may change its mark: the catalogue key of the refusal
    // (CARD_APROV: approved by headquarters; DATA_LIMITE: past its limit), or empty.
    QString markProblem(const QDate &today) const;
    // A mark being set on a row whose branch approves only menus without violations asks
    // the server first; taking a mark off never does.
    bool markAsksRestrictions() const;
    void toggleMark();
    // The title click: whether it marks anything (rows loaded, the current row's limit not
    // passed), and the mark it gives every row headquarters has not approved.
    bool canMarkAll(const QDate &today) const;
    void markAll(const QString &flag);

    // Tests on a private copy of the rows, so the grid's cursor, filter and pending edit stay:
    // a row is marked; a marked row's branch approves only menus without violations; a
    // marked row is approved already; a marked row is not approved.
    bool anyMarked() const;
    bool anyMarkedWithRestriction() const;
    bool anyMarkedApproved() const;
    bool anyMarkedNotApproved() const;
    // The rows hold changes not sent (marks or observations).
    bool hasChanges() const;

    // "_" + branch + service of each marked row not yet approved + "_" ("_" for none), and
    // whether a marked row has no production consumption (IDCONSPROD "XXX"), which stops the
    // confirmation.
    struct PendingPairs {
        QString pairs;
        bool consProdMissing = false;
    };
    PendingPairs pendingPairs() const;
    // "_" + the branch of each marked row + "_", a branch once for each run of its rows.
    QString markedBranches() const;
    // Branch + service of each marked row; and marking again, after a reload, the rows of
    // those menus that headquarters has not approved, so that a failed confirmation keeps
    // the operator's marks.
    QSet<QString> markedMenus() const;
    void markAgain(const QSet<QString> &menus);
    // The approval date, operator and name on the marked rows not yet approved (the marked
    // rows already approved are posted unchanged).
    void stampApproval(const QDateTime &now, const QString &operador, const QString &nome);

    // Whether the cost row on which costs stands lies outside its service's target.
    static bool outsideTarget(const host::ClientDataSet &costs);
    // "branch/service" of the marked rows whose cost row lies outside the target (moves the
    // rows' cursor); and removing those rows from the data set before the confirmation is
    // sent (the rows removed).
    QStringList markedOutsideTarget(host::ClientDataSet &costs);
    QStringList removeMarkedOutsideTarget(host::ClientDataSet &costs);

private:
    bool anyRowPasses(const QString &filter) const;
    QStringList markedOutside(host::ClientDataSet &costs, bool remove);

    host::ClientDataSet &m_rows;
};

} // namespace pla07600
