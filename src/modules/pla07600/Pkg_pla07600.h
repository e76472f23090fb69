#pragma once
// The module's entries for the host, with C linkage. None lets an exception out: a failure
// is reported through the host's error report and the entry returns.
//
//   Initialize           runs each unit's initialisation, in the order of the unit table
//   Finalize             runs each unit's finalisation, in reverse order
//   GetPackageInfoTable  the unit table
//   IniProc              opens the approval screen, or brings it forward

#include <QtGlobal>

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

Q_DECL_EXPORT void Initialize();
Q_DECL_EXPORT void Finalize();
Q_DECL_EXPORT const PackageInfoTable *GetPackageInfoTable();
Q_DECL_EXPORT void IniProc();
}
