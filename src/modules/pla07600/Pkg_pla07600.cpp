#include "Pkg_pla07600.h"

#include "Cli_pla07600.h"
#include "Cli_pla07610.h"

#include "host/services/operation.h"

// The units set nothing when they start; Cli_pla07600 releases its screen and strings at the end,
// Cli_pla07610 its strings.
PLANNING_MODULE_UNITS({"Pkg_pla07600", nullptr, nullptr}, {"Cli_pla07600", nullptr, &pla07600::finalizeUnit},
                      {"Cli_pla07610", nullptr, &pla07600::finalizeLogAprovCardUnit},
                      {"Cli_pla07620", nullptr, nullptr})

void IniProc()
{
    host::runGuarded([] { pla07600::CriaLibCardFilial(); });
}
