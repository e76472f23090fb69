/*
 * Relays a data set's control notifications, signal to signal, to whoever listens to the source,
 * so listeners stay connected while the data set behind it is swapped. A swap and the destruction
 * of the data set both reach them as a reset.
 */
#include "data_source.h"

namespace host {

DataSource::DataSource(QObject *parent) : QObject(parent) {}

DataSource::DataSource(DataSet *dataSet, QObject *parent) : QObject(parent) { setDataSet(dataSet); }

void DataSource::setDataSet(DataSet *dataSet)
{
    if (m_dataSet == dataSet)
        return;
    for (const auto &c : m_connections)
        disconnect(c);
    m_connections.clear();
    m_dataSet = dataSet;
    if (dataSet) {
        m_connections = {
            connect(dataSet, &DataSet::controlsReset, this, &DataSource::reset),
            connect(dataSet, &DataSet::controlsRowAboutToBeInserted, this, &DataSource::rowAboutToBeInserted),
            connect(dataSet, &DataSet::controlsRowInserted, this, &DataSource::rowInserted),
            connect(dataSet, &DataSet::controlsRowAboutToBeRemoved, this, &DataSource::rowAboutToBeRemoved),
            connect(dataSet, &DataSet::controlsRowRemoved, this, &DataSource::rowRemoved),
            connect(dataSet, &DataSet::controlsRowChanged, this, &DataSource::rowChanged),
            connect(dataSet, &DataSet::controlsCurrentChanged, this, &DataSource::currentChanged),
            connect(dataSet, &DataSet::controlsStateChanged, this, &DataSource::stateChanged),
            connect(dataSet, &QObject::destroyed, this, &DataSource::reset),
        };
    }
    // Emitted last, once the pointer and the links are in place, so a listener calling dataSet()
    // during the reset gets the new data set, or null.
    Q_EMIT reset();
}

} // namespace host
