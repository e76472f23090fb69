#pragma once
// The module's entries for the host, with C linkage. None lets an exception out: a failure
// is reported through the host's error report and the entry returns.
//
//   Initialize           runs each unit's initialisation, in the order of the unit table
//   Finalize             runs each unit's finalisation, in reverse order
//   GetPackageInfoTable  the unit table
//   LoadScreen           opens the screen named by code with the values LoadBPL received
//                        (see RestrictionRequest) and returns when the operator closes it

#include <QVariantList>
#include <QtGlobal>

namespace pla00113 {

struct PackageUnitInfo {
    const char *name;
    void (*initialization)();
    void (*finalization)();
};

struct PackageInfoTable {
    int unitCount;
    const PackageUnitInfo *units;
};

} // namespace pla00113

extern "C" {
Q_DECL_EXPORT void Initialize();
Q_DECL_EXPORT void Finalize();
Q_DECL_EXPORT const pla00113::PackageInfoTable *GetPackageInfoTable();
// code: Latin-1, case-insensitive; values: not kept after the call. Either may be null,
// which is reported like any other bad argument.
Q_DECL_EXPORT void LoadScreen(const char *code, const QVariantList *values);
}
