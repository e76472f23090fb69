#pragma once
// What the single and the multiple pick lists share: a proxy that filters on every column
// ignoring case, and the edit the operator types the filter into.

class QAbstractItemModel;
class QLineEdit;
class QSortFilterProxyModel;
class QWidget;

namespace host {

QSortFilterProxyModel *makeRowFilter(QAbstractItemModel *rows, QWidget *owner);
// The edit forwards its keys to owner's event filter, so arrow keys can move in the list.
QLineEdit *makeFilterEdit(QWidget *owner);

} // namespace host
