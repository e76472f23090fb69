/*
 * Holds the one definition of each variable the module's screens share; screen references start
 * null and strings empty.
 */
#include "module_variables.h"

#include "Cli_pla07600.h"
#include "Cli_pla07610.h"
#include "Cli_pla07620.h"

namespace pla07600 {

QPointer<TfrmAprovCardFil> frmAprovCardFil;
bool boCriado = false;
QString stListFili;
QString stPCDFILIAL;

QPointer<TfrmLogAprovCard> frmLogAprovCard;
QString stListServRel;
QString stFiliAnt;

QPointer<TfrmEnviarEmailMatriz> frmEnviarEmailMatriz;

} // namespace pla07600
