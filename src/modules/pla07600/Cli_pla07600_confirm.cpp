// TfrmAprovCardFil: confirming and cancelling approvals, and what they ask of the marked rows.

#include "Cli_pla07600.h"
#include "Cli_pla07610.h"

#include "host/data/client_data_set.h"

#include <memory>

namespace pla07600 {

// Works on a private copy of the rows, so the grid's cursor, filter and pending edit stay as
// they are.
bool TfrmAprovCardFil::restricaocardapio() const
{
    if (!cdsAprovCardFil->active())
        return false;
    auto copy = std::make_unique<host::ClientDataSet>();
    copy->setData(cdsAprovCardFil->data());
    copy->setFilter(QStringLiteral("IDMARCADO = 'S'AND IDRESTRAPROVCARD = ") + QStringLiteral("'S'"));
    copy->setFiltered(true);
    return !copy->isEmpty();
}

void TfrmAprovCardFil::sbtImprimirClick()
{
    CriaLogAprovCard();
}

void TfrmAprovCardFil::CriaConsPlan(const QDateTime &, const QString &, const QString &) {}

void TfrmAprovCardFil::DelConsplan() {}

} // namespace pla07600
