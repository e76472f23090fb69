#pragma once
// The multi-pick list: the rows of a data source with a check box each, narrowed by a filter
// line. The picked keys (values of one key field) come in and go out as a list string
// "_key_key_": rows whose key stands in the list start checked; the list written back holds
// the checked rows in the data set's order, and is empty when none is checked. Keys of the
// list that no row offers are not written back.

#include <QDialog>

#include <vector>

class QLineEdit;
class QSortFilterProxyModel;
class QTableView;

namespace host {

class DataSource;
class Field;

class PickManyDialog : public QDialog {
    Q_OBJECT
public:
    PickManyDialog(DataSource *source, const QString &keyField, const QString &title, const QString &list,
                   QWidget *parent = nullptr);

    QString list() const;
    int checkedCount() const;
    void setAllChecked(bool on); // the rows the filter shows

    QLineEdit *filterEdit() const { return m_filter; }
    QTableView *view() const { return m_view; }

    static QStringList keysOf(const QString &list);
    static QString listOf(const QStringList &keys);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class CheckedModel;

    CheckedModel *m_checked;
    QSortFilterProxyModel *m_proxy;
    QLineEdit *m_filter;
    QTableView *m_view;
    QStringList m_keys; // key of each record, by record index
};

} // namespace host
