#pragma once
// One loadable module (libNAME.so) and its life cycle: Initialize runs once after loading,
// Finalize once before unloading, and the caller runs the entry it needs in between (the
// entries and their types are in host/module_abi.h). Entries must not let exceptions out;
// should one escape all the same, it is caught here and reported like any failed operation.

#include "host/module_abi.h"

#include <QLibrary>
#include <QString>
#include <QStringList>

#include <memory>

namespace hostapp {

class ModuleLibrary {
public:
    // baseName without prefix and suffix: "PKG_PLA07600" is libPKG_PLA07600.so.
    explicit ModuleLibrary(const QString &baseName);
    ~ModuleLibrary(); // finalises and unloads when still loaded
    ModuleLibrary(const ModuleLibrary &) = delete;
    ModuleLibrary &operator=(const ModuleLibrary &) = delete;

    const QString &baseName() const { return m_baseName; }
    QString fileName() const; // of the loaded library, empty when none
    bool loaded() const { return m_initialized; }
    const QString &error() const { return m_error; } // why the last load failed

    // Finds the library in the first folder that holds it, checks that it exports every entry
    // of required (Initialize and Finalize always) and runs Initialize. False with error()
    // set, and nothing left loaded, when any of that fails.
    bool load(const QStringList &dirs, const QStringList &required = {QString::fromLatin1(host::kIniProc.name)});

    // Runs an exported entry without arguments; false when it failed (already reported).
    bool run(host::ModuleEntry<void (*)()> entry);
    // Resolves an entry of a loaded module as its type; null when absent.
    template <class Fn>
    Fn resolve(host::ModuleEntry<Fn> entry) const
    {
        return reinterpret_cast<Fn>(resolveName(entry.name));
    }

    // Runs Finalize and unloads. Every object of the module must be gone by then.
    void unload();

private:
    QFunctionPointer resolveName(const char *name) const;

    QString m_baseName;
    std::unique_ptr<QLibrary> m_library;
    bool m_initialized = false;
    QString m_error;
};

} // namespace hostapp
