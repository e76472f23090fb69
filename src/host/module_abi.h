#pragma once
// The contract between the host and a loadable module, libPKG_<CODE>.so. Every module exports,
// with C linkage:
//
//   Initialize           runs each unit's initialisation, in the order of the unit table
//   Finalize             runs each unit's finalisation, in reverse order
//   GetPackageInfoTable  the unit table
//
// which PLANNING_MODULE_UNITS defines from the module's unit list, and the entry through which
// the host opens its screen:
//
//   IniProc              a screen of the menu: opens it, or brings the open one forward
//   LoadScreen           a screen that other screens open by code (LoadBPL): opens the screen
//                        named by code (Latin-1, case-insensitive) with the values, not kept
//                        after the call; either may be null, which is reported like any other
//                        bad argument
//
// A module declares its entry and checks it against the type here, so that a mismatch fails to
// compile rather than at the call:
//   extern "C" Q_DECL_EXPORT void IniProc();
//   static_assert(std::is_same_v<decltype(&IniProc), IniProcFn>);
// The host resolves every entry through the same types (ModuleEntry below).
//
// No entry lets an exception out: a failure is reported through the host's error report and
// the entry returns.

#include "host/services/operation.h"

#include <QVariantList>
#include <QtGlobal>

#include <iterator>
#include <type_traits>

extern "C" {

struct PackageUnitInfo {
    const char *name;
    void (*initialization)();
    void (*finalization)();
};

struct PackageInfoTable {
    int unitCount;
    const PackageUnitInfo *units;
};

using InitializeFn = void (*)();
using FinalizeFn = void (*)();
using GetPackageInfoTableFn = const PackageInfoTable *(*)();
using IniProcFn = void (*)();
using LoadScreenFn = void (*)(const char *code, const QVariantList *values);

// Defined in every module by PLANNING_MODULE_UNITS; the host only resolves them by name.
Q_DECL_EXPORT void Initialize();
Q_DECL_EXPORT void Finalize();
Q_DECL_EXPORT const PackageInfoTable *GetPackageInfoTable();
}

static_assert(std::is_same_v<decltype(&Initialize), InitializeFn>);
static_assert(std::is_same_v<decltype(&Finalize), FinalizeFn>);
static_assert(std::is_same_v<decltype(&GetPackageInfoTable), GetPackageInfoTableFn>);

namespace host {

// An exported name bound to its type, so that the host cannot resolve it as anything else.
template <class Fn>
struct ModuleEntry {
    const char *name;
};

inline constexpr ModuleEntry<InitializeFn> kInitialize{"Initialize"};
inline constexpr ModuleEntry<FinalizeFn> kFinalize{"Finalize"};
inline constexpr ModuleEntry<GetPackageInfoTableFn> kGetPackageInfoTable{"GetPackageInfoTable"};
inline constexpr ModuleEntry<IniProcFn> kIniProc{"IniProc"};
inline constexpr ModuleEntry<LoadScreenFn> kLoadScreen{"LoadScreen"};

// A unit's failure is reported and the next unit still runs.
inline void initializeUnits(const PackageInfoTable &table)
{
    for (int i = 0; i < table.unitCount; ++i)
        if (table.units[i].initialization)
            runGuarded(table.units[i].initialization);
}

inline void finalizeUnits(const PackageInfoTable &table)
{
    for (int i = table.unitCount - 1; i >= 0; --i)
        if (table.units[i].finalization)
            runGuarded(table.units[i].finalization);
}

} // namespace host

// Defines Initialize, Finalize and GetPackageInfoTable over the module's units, given as
// PackageUnitInfo initialisers in the order they start:
//   PLANNING_MODULE_UNITS({"Pkg_x", nullptr, nullptr}, {"Cli_x", nullptr, &x::finalizeUnit})
// Once per module, in its module unit.
#define PLANNING_MODULE_UNITS(...)                                                                                     \
    namespace {                                                                                                        \
    const PackageUnitInfo kModuleUnits[] = {__VA_ARGS__};                                                              \
    const PackageInfoTable kModuleTable = {int(std::size(kModuleUnits)), kModuleUnits};                                \
    }                                                                                                                  \
    extern "C" {                                                                                                       \
    void Initialize() { host::initializeUnits(kModuleTable); }                                                         \
    void Finalize() { host::finalizeUnits(kModuleTable); }                                                             \
    const PackageInfoTable *GetPackageInfoTable() { return &kModuleTable; }                                            \
    }
