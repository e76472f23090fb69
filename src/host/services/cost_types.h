#pragma once
// The cost types of the cost module ("Cus00000.rdmCustProd"): their names for a combo, and
// the number behind each position of that list.

#include "host/data/client_data_set.h"

#include <QStringList>

#include <memory>

class QComboBox;

namespace host {

class TNetConnection;

// The cost data module: the cost types as the server gave them (CDTIPOCUSTO, NMTIPOCUSTO).
class TdtmCustProd : public QObject {
    Q_OBJECT
public:
    explicit TdtmCustProd(QObject *parent = nullptr);
    ClientDataSet cdsTipoCusto;
};

// The library's cost data module, made by ListaTipoCusto; whoever called it frees it.
extern std::unique_ptr<TdtmCustProd> dtmCustProd;

// The names of the cost types, in the order of their codes, read over net (opened and closed
// by the caller) into dm, which is made when null. The numbers are kept for NumeroTipoCusto
// until the next call. Server failures raise ServerError.
QStringList ListaTipoCusto(TNetConnection &net, std::unique_ptr<TdtmCustProd> &dm);

// The number of the cost type at index of the last list; MensErro for an index outside it.
int NumeroTipoCusto(int index);

// The position in the last list of the cost type whose number is code; -1 when there is none.
int costTypePosition(const QString &code);

// Selects in combo (filled from ListaTipoCusto) the cost type whose number is code; failing
// that the entry whose text is text; failing both, no entry. Defined in the widget library
// (ui/widgets/cost_type_combo.cpp): the core never touches a widget.
void PreencheCombo(QComboBox *combo, const QString &code, const QString &text);

} // namespace host
