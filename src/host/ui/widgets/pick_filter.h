#pragma once
// What the single and the multiple pick lists share: a proxy that filters on every column
// ignoring case, the edit the operator types the filter into, and the list's view.

class QAbstractItemModel;
class QLineEdit;
class QSortFilterProxyModel;
class QString;
class QTableView;
class QWidget;

namespace host {

QSortFilterProxyModel *makeRowFilter(QAbstractItemModel *rows, QWidget *owner);
// The edit forwards its keys to owner's event filter, so arrow keys can move in the list.
QLineEdit *makeFilterEdit(QWidget *owner);
// Read-only rows shown over rows, one row selected at a time, named title for screen readers.
QTableView *makePickView(QAbstractItemModel *rows, const QString &title, QWidget *owner);

} // namespace host
