/*
 * Lays titles and fonts set per field over the headers of the base model. Both maps are keyed by
 * the field name in capitals, so case does not matter and a title stays with its field whatever
 * its column.
 */
#include "data_grid_model.h"

namespace host {

DataGridModel::DataGridModel(DataSource *source, QObject *parent) : DataSetTableModel(source, parent) {}

void DataGridModel::setTitle(const QString &fieldName, const QString &title)
{
    m_titles.insert(fieldName.toUpper(), title);
    // Announces the whole header; without columns the range is 0 to 0 instead of ending at -1.
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, qMax(0, columnCount() - 1));
}

void DataGridModel::setTitleFont(const QString &fieldName, const QFont &font)
{
    m_fonts.insert(fieldName.toUpper(), font);
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, qMax(0, columnCount() - 1));
}

QVariant DataGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal) {
        if (const Field *f = fieldAt(section)) {
            const QString key = f->name().toUpper();
            if (role == Qt::DisplayRole && m_titles.contains(key))
                return m_titles.value(key);
            if (role == Qt::FontRole && m_fonts.contains(key))
                return m_fonts.value(key);
        }
    }
    return DataSetTableModel::headerData(section, orientation, role);
}

} // namespace host
