#include "Pkg_pla07600.h"

#include "Cli_pla07600.h"

#include "host/services/operation.h"

#include <iterator>

namespace {

// The units set nothing when they start; Cli_pla07600 releases its screen and strings at the end.
const PackageUnitInfo kUnits[] = {
    {"Pkg_pla07600", nullptr, nullptr},
    {"Cli_pla07600", nullptr, &pla07600::finalizeUnit},
};

const PackageInfoTable kTable = {int(std::size(kUnits)), kUnits};

} // namespace

extern "C" {

void Initialize()
{
    for (const PackageUnitInfo &unit : kUnits)
        if (unit.initialization)
            host::runGuarded(unit.initialization);
}

void Finalize()
{
    for (auto it = std::rbegin(kUnits); it != std::rend(kUnits); ++it)
        if (it->finalization)
            host::runGuarded(it->finalization);
}

const PackageInfoTable *GetPackageInfoTable() { return &kTable; }

void IniProc()
{
    host::runGuarded([] { pla07600::CriaLibCardFilial(); });
}
}
