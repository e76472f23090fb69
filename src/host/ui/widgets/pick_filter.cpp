/*
 * Builds the proxy, the filter edit and the table view of a pick list, each a child of owner and
 * so deleted with it; joining the edit's text to the proxy's filter is left to the caller.
 */
#include "pick_filter.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QTableView>

namespace host {

QSortFilterProxyModel *makeRowFilter(QAbstractItemModel *rows, QWidget *owner)
{
    auto *proxy = new QSortFilterProxyModel(owner);
    proxy->setSourceModel(rows);
    // Column -1 makes the proxy match against all columns, so a row stays when at least one of
    // them fits.
    proxy->setFilterKeyColumn(-1);
    proxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
    return proxy;
}

QLineEdit *makeFilterEdit(QWidget *owner)
{
    auto *edit = new QLineEdit(owner);
    edit->setObjectName(QStringLiteral("filter"));
    edit->setPlaceholderText(QStringLiteral("Digite para filtrar"));
    edit->setAccessibleName(QStringLiteral("Filtrar"));
    edit->installEventFilter(owner);
    return edit;
}

QTableView *makePickView(QAbstractItemModel *rows, const QString &title, QWidget *owner)
{
    auto *view = new QTableView(owner);
    view->setObjectName(QStringLiteral("rows"));
    view->setAccessibleName(title);
    // The view does not take ownership of the model.
    view->setModel(rows);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->verticalHeader()->hide();
    view->horizontalHeader()->setStretchLastSection(true);
    return view;
}

} // namespace host
