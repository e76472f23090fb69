#pragma once
// The page of headquarters' view over months: one group of branches at a time, its twelve
// months as a table and as a chart drawn here as inline SVG (no script, no inline style: the
// board's Content-Security-Policy holds for it as for the rest).

#include "server/web/board_query.h"
#include "server/web/months_query.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace server::web {

struct MonthsView {
    QString csrfToken; // for the logout form
    QString operatorCode;
    QString operatorName;
    QList<BoardGroup> groups; // the pages, in order
    QString group;            // the page shown; empty when the operator's branches are in no group
    QList<QDate> months;      // the months with menus, newest first: the last month to choose from
    QDate last;               // the last of the twelve months shown
    QList<MonthFigures> figures;
};

QByteArray monthsPage(const MonthsView &view);

// The chart alone: an <svg> element.
QString monthsChart(const QList<MonthFigures> &figures);

} // namespace server::web
