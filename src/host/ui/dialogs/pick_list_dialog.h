#pragma once
// The single pick list: the visible fields of a data source's rows in a table, narrowed as the
// operator types into the filter line (any column, ignoring case). Enter or a double click
// picks the current row.

#include <QDialog>

class QLineEdit;
class QSortFilterProxyModel;
class QTableView;

namespace host {

class DataSetTableModel;
class DataSource;

class PickListDialog : public QDialog {
    Q_OBJECT
public:
    PickListDialog(DataSource *source, const QString &title, QWidget *parent = nullptr);

    // The data set's record index of the chosen row, -1 when none is current.
    int chosenRecord() const;

    QLineEdit *filterEdit() const { return m_filter; }
    QTableView *view() const { return m_view; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void acceptIfChosen();

    DataSetTableModel *m_model;
    QSortFilterProxyModel *m_proxy;
    QLineEdit *m_filter;
    QTableView *m_view;
};

} // namespace host
