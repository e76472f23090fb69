/*
 * Keeps a plain-text editor and one field of a data source's current row in step. The source's
 * signals lead to load, which copies the field into the editor; the editor's textChanged leads to
 * store, which puts the data set in edit and writes the field. While either of them writes,
 * m_loading is up, so the signals raised by that work are ignored.
 */
#include "data_memo.h"

#include "host/data/data_source.h"

#include <exception>

namespace host {

DataMemo::DataMemo(QWidget *parent) : QPlainTextEdit(parent)
{
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab and Shift+Tab leave the memo as they leave every other field; a tab character is
    // nothing an observation needs
    setTabChangesFocus(true);
    connect(this, &QPlainTextEdit::textChanged, this, &DataMemo::store);
}

void DataMemo::setDataSource(DataSource *source)
{
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (source) {
        connect(source, &DataSource::reset, this, &DataMemo::load);
        connect(source, &DataSource::currentChanged, this, &DataMemo::load);
        connect(source, &DataSource::stateChanged, this, &DataMemo::load);
        connect(source, &DataSource::rowChanged, this, [this](int row) {
            if (m_source && m_source->dataSet() && m_source->dataSet()->recNo() == row)
                load();
        });
    }
    load();
}

void DataMemo::setDataField(const QString &name)
{
    m_fieldName = name;
    load();
}

Field *DataMemo::field() const
{
    DataSet *ds = m_source ? m_source->dataSet() : nullptr;
    return ds && ds->active() ? ds->findField(m_fieldName) : nullptr;
}

int DataMemo::maxLength() const
{
    if (m_maxLength > 0)
        return m_maxLength;
    const Field *f = field();
    return f ? f->size() : 0;
}

void DataMemo::load()
{
    if (m_loading)
        return;
    const Field *f = field();
    DataSet *ds = m_source ? m_source->dataSet() : nullptr;
    const QString text = f && ds->recNo() >= 0 ? f->asString() : QString();
    setReadOnly(!f || f->readOnly() || ds->recNo() < 0);
    // Setting equal text again would send the cursor to the start and clear the undo history.
    if (text == toPlainText())
        return;
    m_loading = true;
    setPlainText(text);
    m_loading = false;
}

void DataMemo::store()
{
    if (m_loading)
        return;
    Field *f = field();
    DataSet *ds = m_source ? m_source->dataSet() : nullptr;
    if (!f || ds->recNo() < 0)
        return;
    QString text = toPlainText();
    const int max = maxLength();
    m_loading = true;
    // With a limit of 5, "abcdefg" becomes "abcde"; setPlainText leaves the cursor at the start,
    // hence the move to the end.
    if (max > 0 && text.size() > max) {
        text.truncate(max);
        setPlainText(text);
        moveCursor(QTextCursor::End);
    }
    try {
        // When edit is refused, load puts the field's text back over what was typed. The flag has
        // to come down first, because load returns at once while it is up.
        if (ds->state() == DataSet::State::Browse && !ds->edit()) {
            m_loading = false;
            load();
            return;
        }
        if (f->asString() != text)
            f->setValue(text);
    } catch (const std::exception &e) {
        Q_EMIT editFailed(QString::fromUtf8(e.what()));
    }
    m_loading = false;
}

} // namespace host
