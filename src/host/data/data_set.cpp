/*
 * Implements what data sets share on top of the virtual calls of a concrete one: finding fields by
 * name, splitting key lists and gating notifications. The notify methods emit only while the
 * disable count is zero; what they would have sent meanwhile is dropped, not queued, and the last
 * enableControls() makes up for it with one reset.
 */
#include "data_set.h"

#include "data_set_error.h"

namespace host {

DataSet::DataSet(QObject *parent) : QObject(parent) {}

Field *DataSet::findField(const QString &name) const
{
    for (int i = 0; i < fieldCount(); ++i) {
        Field *f = field(i);
        if (f->name().compare(name, Qt::CaseInsensitive) == 0)
            return f;
    }
    return nullptr;
}

Field *DataSet::fieldByName(const QString &name) const
{
    Field *f = findField(name);
    if (!f)
        throw DataSetError(QStringLiteral("%1: field '%2' not found")
                               .arg(objectName().isEmpty() ? QStringLiteral("data set") : objectName(), name));
    return f;
}

// Hands the split list to the virtual overload: "A; B;" gives A and B, as blanks are trimmed and
// empty parts skipped.
bool DataSet::locate(const QString &keyFields, const QList<QVariant> &values, LocateOptions options)
{
    QStringList names;
    for (const QString &n : keyFields.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        names << n.trimmed();
    return locate(names, values, options);
}

// A call without a matching disable is ignored, so the count stays at zero or above. After two
// disables, only the second enable emits the reset.
void DataSet::enableControls()
{
    if (m_disabled == 0)
        return;
    if (--m_disabled == 0)
        Q_EMIT controlsReset();
}

void DataSet::fieldDefinitionChanged(const Field &) { notifyReset(); }

void DataSet::notifyReset()
{
    if (!controlsDisabled())
        Q_EMIT controlsReset();
}

void DataSet::notifyRowAboutToBeInserted(int index)
{
    if (!controlsDisabled())
        Q_EMIT controlsRowAboutToBeInserted(index);
}

void DataSet::notifyRowInserted(int index)
{
    if (!controlsDisabled())
        Q_EMIT controlsRowInserted(index);
}

void DataSet::notifyRowAboutToBeRemoved(int index)
{
    if (!controlsDisabled())
        Q_EMIT controlsRowAboutToBeRemoved(index);
}

void DataSet::notifyRowRemoved(int index)
{
    if (!controlsDisabled())
        Q_EMIT controlsRowRemoved(index);
}

void DataSet::notifyRowChanged(int index)
{
    if (!controlsDisabled())
        Q_EMIT controlsRowChanged(index);
}

void DataSet::notifyCurrentChanged(int index)
{
    if (!controlsDisabled())
        Q_EMIT controlsCurrentChanged(index);
}

void DataSet::notifyStateChanged()
{
    if (!controlsDisabled())
        Q_EMIT controlsStateChanged();
}

} // namespace host
