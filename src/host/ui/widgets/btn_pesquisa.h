#pragma once
// The search button: on a click it runs OnBeforePesq (a throw cancels the search), opens its
// data source when closed and it can open itself (a query), offers the rows as a pick list
// titled Title (EmptyError is the message when there are none) and, once a row is picked,
// puts the focus on its Associate edit and runs OnAfterPesq with the data set on that row.
// A click never lets a failure out: it is reported like any other handler's.

#include "button_flat.h"
#include "host/data/data_source.h"

#include <QPointer>

#include <functional>

namespace host {

class DataSet;

class TBtnPesquisa : public TButtonFlat {
    Q_OBJECT
public:
    using BeforeHandler = std::function<void()>;
    using AfterHandler = std::function<void(DataSet &)>;

    explicit TBtnPesquisa(QWidget *parent = nullptr);

    DataSource *dataSource() const { return m_source; }
    void setDataSource(DataSource *source) { m_source = source; }
    QString title() const { return m_title; }
    // The title of the pick list; the button is named after it for screen readers.
    void setTitle(const QString &title)
    {
        m_title = title;
        setAccessibleName(QStringLiteral("Pesquisar ") + title);
    }
    QString emptyError() const { return m_emptyError; }
    void setEmptyError(const QString &text) { m_emptyError = text; }
    QWidget *associate() const { return m_associate; }
    void setAssociate(QWidget *edit) { m_associate = edit; }

    void setOnBeforePesq(BeforeHandler h) { m_before = std::move(h); }
    void setOnAfterPesq(AfterHandler h) { m_after = std::move(h); }

    // The search itself; true when a row was picked. Failures pass on to the caller.
    bool execute();

Q_SIGNALS:
    void picked();

private:
    QPointer<DataSource> m_source;
    QString m_title;
    QString m_emptyError;
    QPointer<QWidget> m_associate;
    BeforeHandler m_before;
    AfterHandler m_after;
};

} // namespace host
