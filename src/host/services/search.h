#pragma once
// The pick lists of the screens, through the installed dialogs service.

#include <QString>

namespace host {

class DataSource;

// Single pick over the visible fields of source's rows. titleAndEmpty is the title, "|", and
// the text shown when there are no rows. True when a row was picked; the data set is then on
// it. The two flags are accepted for the call sites and change nothing.
bool Pesquisar(DataSource *source, const QString &titleAndEmpty, bool = false, bool = true);

// Multi-pick with check boxes over source's rows, keyed by keyField. list comes in and goes
// out as "_key_key_" (empty when nothing is picked) and is rewritten only on OK. True on OK.
// The flag is accepted for the call sites and changes nothing.
bool PesquisaLista(DataSource *source, const QString &keyField, const QString &title, bool, QString &list);

// PesquisaLista that first (re)opens source's query, so the rows are current.
bool PesquisaListaMsg(DataSource *source, const QString &keyField, const QString &title, bool, QString &list);

} // namespace host
