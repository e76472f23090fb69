/*
 * Shows a data set to Qt views as a table of its visible fields and its records, turning the
 * source's signals into model signals. m_rows is the row count last announced to the views, which
 * may differ from the data set's own. In row-editing mode a record being inserted gets a model row
 * at m_pending, so later rows are shifted against the records and recordOf() maps them back. Edits
 * arrive in setData(), which either posts each cell or leaves the row open.
 */
#include "data_set_table_model.h"

#include <exception>

namespace host {

DataSetTableModel::DataSetTableModel(DataSource *source, QObject *parent)
    : QAbstractTableModel(parent),
      m_source(source)
{
    if (!source)
        return;
    connect(source, &DataSource::reset, this, &DataSetTableModel::resetFromSource);
    // This handler and the next both test m_pending, so it must not change between the two
    // signals, or the begin and end calls would no longer pair up. With a pending row, posting
    // adds nothing to m_rows because the views already have that row.
    connect(source, &DataSource::rowAboutToBeInserted, this, [this](int row) {
        if (m_pending < 0)
            beginInsertRows({}, row, row);
    });
    connect(source, &DataSource::rowInserted, this, [this](int row) {
        if (m_pending >= 0) {
            // the posted row takes the place it was shown in
            m_pending = -1;
            if (row >= 0 && row < m_rows && !m_columns.empty())
                Q_EMIT dataChanged(index(row, 0), index(row, int(m_columns.size()) - 1));
            return;
        }
        ++m_rows;
        endInsertRows();
    });
    connect(source, &DataSource::stateChanged, this, [this] { followInsertState(); });
    connect(source, &DataSource::rowAboutToBeRemoved, this, [this](int row) { beginRemoveRows({}, row, row); });
    connect(source, &DataSource::rowRemoved, this, [this](int) {
        --m_rows;
        endRemoveRows();
    });
    connect(source, &DataSource::rowChanged, this, [this](int row) {
        if (row >= 0 && row < m_rows && !m_columns.empty())
            Q_EMIT dataChanged(index(row, 0), index(row, int(m_columns.size()) - 1));
    });
    // The pointer is cleared before the reset so that the reset does not reach into the source
    // being destroyed.
    connect(source, &QObject::destroyed, this, [this] {
        m_source = nullptr;
        resetFromSource();
    });
    resetFromSource();
}

// Resets the model because the row of a running insert is shown in this mode only.
void DataSetTableModel::setRowEditing(bool on)
{
    if (m_rowEditing == on)
        return;
    m_rowEditing = on;
    resetFromSource();
}

// Maps a model row to a record index, -1 for the pending row. With m_pending = 2, row 1 is record
// 1, row 2 is -1 and row 3 is record 2.
int DataSetTableModel::recordOf(int row) const
{
    if (m_pending < 0 || row < m_pending)
        return row;
    return row == m_pending ? -1 : row - 1;
}

// Brings the pending row in line with the data set: it appears when an insert starts and goes when
// the insert is cancelled. After a post, rowInserted has already cleared m_pending, so a state
// change that follows finds nothing to do and the row stays.
void DataSetTableModel::followInsertState()
{
    if (!m_rowEditing)
        return;
    DataSet *ds = dataSet();
    const int pending = ds && ds->active() ? ds->pendingInsertIndex() : -1;
    if (pending == m_pending)
        return;
    if (m_pending >= 0) {
        beginRemoveRows({}, m_pending, m_pending);
        // Changed between the begin and end calls, so that views asking again afterwards get the
        // new count and mapping.
        m_pending = -1;
        --m_rows;
        endRemoveRows();
    }
    // m_rows no longer counts the old pending row here. A position equal to it is valid and puts
    // the new row after the last record.
    if (pending >= 0 && pending <= m_rows) {
        beginInsertRows({}, pending, pending);
        m_pending = pending;
        ++m_rows;
        endInsertRows();
    }
}

void DataSetTableModel::resetFromSource()
{
    beginResetModel();
    // The columns are plain pointers to fields the data set owns, so they are collected anew on
    // each reset. Hidden fields are left out, which makes a column number differ from a field
    // index.
    m_columns.clear();
    m_rows = 0;
    m_pending = -1;
    if (DataSet *ds = dataSet()) {
        for (int i = 0; i < ds->fieldCount(); ++i)
            if (ds->field(i)->visible())
                m_columns.push_back(ds->field(i));
        m_rows = ds->active() ? ds->recordCount() : 0;
        if (m_rowEditing && ds->active() && ds->pendingInsertIndex() >= 0) {
            m_pending = ds->pendingInsertIndex();
            ++m_rows;
        }
    }
    endResetModel();
}

Field *DataSetTableModel::fieldAt(int column) const
{
    return column >= 0 && column < int(m_columns.size()) ? m_columns[column] : nullptr;
}

int DataSetTableModel::columnOf(const QString &fieldName) const
{
    for (std::size_t i = 0; i < m_columns.size(); ++i)
        if (m_columns[i]->name().compare(fieldName, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

int DataSetTableModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_rows; }

int DataSetTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant DataSetTableModel::data(const QModelIndex &index, int role) const
{
    DataSet *ds = dataSet();
    Field *f = fieldAt(index.column());
    const int record = recordOf(index.row());
    // A negative record also comes from a negative row, which the row check below turns away.
    const bool pending = m_pending >= 0 && record < 0;
    // While controls are disabled the data set may hold fewer rows than announced.
    if (!ds || !f || !ds->active() || index.row() < 0 || (!pending && record >= ds->recordCount()))
        return {};
    try {
        switch (role) {
        // The pending row has no record index yet, so it is read through the field itself, which
        // gives the active record's value.
        case Qt::DisplayRole: return pending ? f->displayText() : ds->displayTextAt(record, *f);
        case Qt::EditRole: return (pending ? f->value() : ds->valueAt(record, *f)).toVariant();
        case Qt::TextAlignmentRole:
            if (f->type() == wire::FieldType::Integer || f->type() == wire::FieldType::Float)
                return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
            return {};
        default: return {};
        }
    } catch (const std::exception &e) {
        // A failing display-text or calc handler must not escape into the view's paint.
        qWarning("%s: %s", qPrintable(f->name()), e.what());
        return {};
    }
}

QVariant DataSetTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal) {
        if (Field *f = fieldAt(section)) {
            if (role == Qt::DisplayRole)
                return f->displayLabel();
            return {};
        }
        return {};
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags DataSetTableModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags fl = QAbstractTableModel::flags(index);
    const Field *f = fieldAt(index.column());
    if (f && !f->readOnly() && !f->calculated())
        fl |= Qt::ItemIsEditable;
    return fl;
}

bool DataSetTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    DataSet *ds = dataSet();
    Field *f = fieldAt(index.column());
    if (role != Qt::EditRole || !ds || !f || !ds->active() || index.row() < 0 || index.row() >= m_rows)
        return false;
    if (f->readOnly() || f->calculated()) {
        Q_EMIT editFailed(QStringLiteral("field '%1' cannot be modified").arg(f->displayLabel()));
        return false;
    }
    try {
        if (m_rowEditing) {
            const int record = recordOf(index.row());
            if (record >= 0) {
                // Moves only from Browse: while another row is being edited or inserted, the cell
                // is refused and that row stays open. The position is checked again afterwards
                // because the move may not have taken place.
                if (ds->state() == DataSet::State::Browse && ds->recNo() != record)
                    ds->moveTo(record);
                if (ds->recNo() != record || !ds->edit())
                    return false;
            }
            // The pending row comes straight here, as its insert is already open. The value stays
            // unposted until something else posts the row.
            f->setAsVariant(value);
            return true;
        }
        if (ds->recNo() != index.row())
            ds->moveTo(index.row());
        if (ds->recNo() != index.row() || !ds->edit())
            return false;
        f->setAsVariant(value);
        return ds->post();
    } catch (const std::exception &e) {
        // In cell mode the failed edit is undone at once. In row mode the row stays open with the
        // values entered so far.
        if (!m_rowEditing)
            ds->cancel();
        Q_EMIT editFailed(QString::fromUtf8(e.what()));
        return false;
    }
}

} // namespace host
