#pragma once
// A table model over a data source: one column per visible field, in field order, titled with
// its display label; one row per record. Cells show the field's display text and edit through
// the data set (edit, set, post), refusing read-only and calculated fields. Nothing is computed
// ahead: a cell is read when the view asks for it, so a reset costs the same for any size.
// While the data set's controls are disabled the model hears nothing; it resets once after.

#include "data_source.h"

#include <QAbstractTableModel>

#include <vector>

namespace host {

class DataSetTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit DataSetTableModel(DataSource *source, QObject *parent = nullptr);

    DataSource *source() const { return m_source; }

    // Row editing, as a grid of a detail list edits: a row being inserted shows as a row of
    // its own, and a cell edit only sets the field (starting an edit when browsing); posting
    // is the screen's. Off by default: every cell edit is posted at once.
    void setRowEditing(bool on);
    bool rowEditing() const { return m_rowEditing; }
    // The data set's record index of a view row, -1 for the row being inserted.
    int recordOf(int row) const;
    Field *fieldAt(int column) const;             // null outside the columns
    int columnOf(const QString &fieldName) const; // -1 when not shown

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // A refused or failed edit returns false and reports why through editFailed.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

Q_SIGNALS:
    void editFailed(const QString &message);

private:
    void resetFromSource();
    void followInsertState();
    DataSet *dataSet() const { return m_source ? m_source->dataSet() : nullptr; }

    DataSource *m_source;
    std::vector<Field *> m_columns;
    int m_rows = 0; // as last announced to the views
    bool m_rowEditing = false;
    int m_pending = -1; // view row of the row being inserted (row editing only)
};

} // namespace host
