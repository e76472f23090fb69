#pragma once
// The module's module-level variables. They live from module load to unload: each screen
// reference reads as null once its screen is gone, and the units' finalisations release the
// strings.

#include <QPointer>
#include <QString>

namespace pla07600 {

class TfrmAprovCardFil;
class TfrmEnviarEmailMatriz;
class TfrmLogAprovCard;

// The approval screen (Cli_pla07600) and whether it exists; the branches picked in its branch
// search (or the session branch in branch mode) and the branch list parameter it sends.
extern QPointer<TfrmAprovCardFil> frmAprovCardFil;
extern bool boCriado;
extern QString stListFili;
extern QString stPCDFILIAL;

// The last report screen created (Cli_pla07610), the report's service selection ("T", empty,
// or the picked keys) and the branch its last branch check saw.
extern QPointer<TfrmLogAprovCard> frmLogAprovCard;
extern QString stListServRel;
extern QString stFiliAnt;

// The e-mail screen on show (Cli_pla07620), null whenever none is.
extern QPointer<TfrmEnviarEmailMatriz> frmEnviarEmailMatriz;

} // namespace pla07600
