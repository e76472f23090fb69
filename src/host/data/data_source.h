#pragma once
// Links controls (grids, data-bound edits) to a data set and passes its notifications on.
// The data set may be replaced or destroyed; the controls then get a reset.

#include "data_set.h"

#include <QPointer>

namespace host {

class DataSource : public QObject {
    Q_OBJECT
public:
    explicit DataSource(QObject *parent = nullptr);
    explicit DataSource(DataSet *dataSet, QObject *parent = nullptr);

    DataSet *dataSet() const { return m_dataSet.data(); }
    void setDataSet(DataSet *dataSet);

Q_SIGNALS:
    void reset();
    void rowAboutToBeInserted(int index);
    void rowInserted(int index);
    void rowAboutToBeRemoved(int index);
    void rowRemoved(int index);
    void rowChanged(int index);
    void currentChanged(int index);
    void stateChanged();

private:
    QPointer<DataSet> m_dataSet;
    QList<QMetaObject::Connection> m_connections;
};

} // namespace host
