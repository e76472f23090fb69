#pragma once
// One loadable module (libNAME.so) and its life cycle. A module exports, with C linkage:
//   void Initialize(void)   run once after loading
//   void Finalize(void)     run once before unloading
//   void IniProc(void)      opens the module's screen (menu modules)
// and whatever entry the caller asks for besides (see ScreenRegistry for LoadBPL screens).
// Entries must not let exceptions out; should one escape all the same, it is caught here and
// reported like any failed operation.

#include <QLibrary>
#include <QString>
#include <QStringList>

#include <memory>

namespace hostapp {

class ModuleLibrary {
public:
    // baseName without prefix and suffix: "PKG_PLA07600" is libPKG_PLA07600.so.
    explicit ModuleLibrary(const QString &baseName);
    ~ModuleLibrary();  // finalises and unloads when still loaded
    ModuleLibrary(const ModuleLibrary &) = delete;
    ModuleLibrary &operator=(const ModuleLibrary &) = delete;

    const QString &baseName() const { return m_baseName; }
    QString fileName() const;  // of the loaded library, empty when none
    bool loaded() const { return m_initialized; }
    const QString &error() const { return m_error; }  // why the last load failed

    // Finds the library in the first folder that holds it, checks that it exports every entry
    // of required (Initialize and Finalize always) and runs Initialize. False with error()
    // set, and nothing left loaded, when any of that fails.
    bool load(const QStringList &dirs, const QStringList &required = {QStringLiteral("IniProc")});

    // Runs an exported entry without arguments; false when it failed (already reported).
    bool run(const char *entry);
    // Resolves an entry of a loaded module; null when absent.
    QFunctionPointer resolve(const char *entry) const;

    // Runs Finalize and unloads. Every object of the module must be gone by then.
    void unload();

private:
    QString m_baseName;
    std::unique_ptr<QLibrary> m_library;
    bool m_initialized = false;
    QString m_error;
};

} // namespace hostapp
