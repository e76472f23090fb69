/*
 * Adapts the screens' search calls to the pick dialogs of the dialogs service, whose answer is
 * returned as it comes.
 */
#include "search.h"

#include "host/context/dialogs.h"
#include "host/context/services.h"

#include "host/data/data_source.h"
#include "host/db/adoib_query.h"

namespace host {

bool Pesquisar(DataSource *source, const QString &titleAndEmpty, bool, bool)
{
    // Only the first bar splits: "Contas|Sem linhas" gives title "Contas" and empty text "Sem
    // linhas". Without a bar the whole text is the title.
    const qsizetype bar = titleAndEmpty.indexOf(QLatin1Char('|'));
    const QString title = bar < 0 ? titleAndEmpty : titleAndEmpty.left(bar);
    const QString empty = bar < 0 ? QString() : titleAndEmpty.mid(bar + 1);
    return dialogsService().pick(source, title, empty);
}

bool PesquisaLista(DataSource *source, const QString &keyField, const QString &title, bool, QString &list)
{
    return dialogsService().pickList(source, keyField, title, list);
}

bool PesquisaListaMsg(DataSource *source, const QString &keyField, const QString &title, bool flag, QString &list)
{
    // A null source or a data set of another class skips the reopening and goes to the list as it
    // is.
    if (auto *query = qobject_cast<TADOIBQuery *>(source ? source->dataSet() : nullptr)) {
        query->Close();
        query->Open();
    }
    return PesquisaLista(source, keyField, title, flag, list);
}

} // namespace host
