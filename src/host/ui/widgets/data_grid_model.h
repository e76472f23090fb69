#pragma once
// The grid's model: a data set's table with titles and title fonts that a screen may set per
// field in place of the display labels.

#include "host/data/data_set_table_model.h"

#include <QFont>
#include <QHash>

namespace host {

class DataGridModel : public DataSetTableModel {
    Q_OBJECT
public:
    explicit DataGridModel(DataSource *source, QObject *parent = nullptr);

    void setTitle(const QString &fieldName, const QString &title);
    void setTitleFont(const QString &fieldName, const QFont &font);

    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QHash<QString, QString> m_titles; // by upper-case field name
    QHash<QString, QFont> m_fonts;
};

} // namespace host
