/*
 * Runs a pick-list search as a fixed chain of steps, started by a click or by a direct call to
 * execute. Without a pick the chain ends before the focus moves, the after handler runs or picked
 * is sent.
 */
#include "btn_pesquisa.h"

#include "host/data/data_source.h"
#include "host/db/adoib_query.h"
#include "host/services/operation.h"
#include "host/services/search.h"

namespace host {

TBtnPesquisa::TBtnPesquisa(QWidget *parent) : TButtonFlat(parent)
{
    setHint(QStringLiteral("Pesquisar"));
    connect(this, &QToolButton::clicked, this, guarded([this] { execute(); }));
}

bool TBtnPesquisa::execute()
{
    if (m_before)
        m_before();
    // MensErro must not return here, since the lines below use m_source.
    if (!m_source)
        MensErro(QStringLiteral("A pesquisa \"%1\" não tem fonte de dados.").arg(m_title), true);
    if (auto *query = qobject_cast<TADOIBQuery *>(m_source->dataSet()); query && !query->active())
        query->Open();
    if (!Pesquisar(m_source, m_title + QLatin1Char('|') + m_emptyError, false, true))
        return false;
    if (m_associate)
        m_associate->setFocus(Qt::OtherFocusReason);
    if (m_after)
        m_after(*m_source->dataSet());
    Q_EMIT picked();
    return true;
}

} // namespace host
