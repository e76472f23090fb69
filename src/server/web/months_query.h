#pragma once
// Headquarters' view over months: for one group of branches and the twelve months up to a
// month, per month the menus of the operator's branches in the group, how many the branch
// approved by their limit date, how many could be judged against a cost target and how many
// lay outside it, and how many break a contract restriction. The judgements of each menu are
// kept in CARDMESIND (server/storage/month_figures_schema.h) and worked out here for the menus
// that have none yet, a few branches per transaction.

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>

namespace server {

class Storage;

namespace web {

struct MonthFigures {
    QDate month; // the first day
    int menus = 0;
    int approvedByLimit = 0; // approved by the branch on or before the menu's limit date
    int judged = 0;          // with a cost type and a target to judge the planned cost against
    int outsideTarget = 0;
    int restricted = 0; // breaking at least one contract restriction

    // percent, or a negative number when there is nothing to take a share of
    double approvedShare() const { return menus > 0 ? 100.0 * approvedByLimit / menus : -1; }
    double outsideShare() const { return judged > 0 ? 100.0 * outsideTarget / judged : -1; }
};

inline constexpr int MonthsShown = 12;

// Works out the judgements of the menus of the group's branches that the operator holds, in the
// twelve months up to last, that have none yet. group empty: of every branch of the operator;
// operatorCode empty as well: of every menu of those months.
void fillMonthFigures(Storage &storage, const QString &operatorCode, const QString &group, QDate last);

// The twelve months up to last (its first day), oldest first, each present even without menus.
// Works the judgements out first when a menu has none kept.
QList<MonthFigures> monthFigures(Storage &storage, const QString &operatorCode, const QString &group, QDate last);

// The months with menus of the operator's branches, newest first (the month distinct first:
// a company's months are few, its menus many).
QList<QDate> menuMonths(Storage &storage, const QString &operatorCode);

// The same as CSV (UTF-8 with a byte-order mark, ';', CRLF, decimal comma).
QByteArray monthFiguresCsv(const QList<MonthFigures> &months);

} // namespace web
} // namespace server
