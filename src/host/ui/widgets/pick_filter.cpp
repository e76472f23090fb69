#include "pick_filter.h"

#include <QLineEdit>
#include <QSortFilterProxyModel>

namespace host {

QSortFilterProxyModel *makeRowFilter(QAbstractItemModel *rows, QWidget *owner)
{
    auto *proxy = new QSortFilterProxyModel(owner);
    proxy->setSourceModel(rows);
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

} // namespace host
