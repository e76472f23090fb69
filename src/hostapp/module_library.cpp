/*
 * Takes one module through finding its file, checking its exports, Initialize, running entries,
 * Finalize and unloading. m_library says that a file is loaded, m_initialized that Initialize
 * succeeded too; Finalize depends on the second. load leaves either both set or neither, and
 * unload can be called repeatedly.
 */
#include "module_library.h"

#include "host/services/operation.h"

#include <QDir>
#include <QFileInfo>

namespace hostapp {

ModuleLibrary::ModuleLibrary(const QString &baseName) : m_baseName(baseName) {}

ModuleLibrary::~ModuleLibrary() { unload(); }

QString ModuleLibrary::fileName() const { return m_library ? m_library->fileName() : QString(); }

bool ModuleLibrary::load(const QStringList &dirs, const QStringList &required)
{
    // A module already initialised returns here without its exports being compared with required,
    // so callers wanting another entry must check resolve themselves.
    if (m_initialized)
        return true;
    m_error.clear();
    const QString file = QStringLiteral("lib%1.so").arg(m_baseName);
    QString path;
    for (const QString &dir : dirs) {
        const QFileInfo candidate(QDir(dir), file);
        if (candidate.isFile()) {
            path = candidate.absoluteFilePath();
            break;
        }
    }
    if (path.isEmpty()) {
        m_error = QStringLiteral("O módulo %1 não foi encontrado. Pastas procuradas: %2.")
                      .arg(file, dirs.join(QStringLiteral(", ")));
        return false;
    }
    // Only the full path of a file in the module folders is ever loaded, never a name the
    // dynamic linker would look up on its own search path.
    auto library = std::make_unique<QLibrary>(path);
    if (!library->load()) {
        m_error = QStringLiteral("O módulo %1 não pôde ser carregado: %2").arg(path, library->errorString());
        return false;
    }
    // Collects every absent name before failing, so one message lists them all.
    QStringList missing;
    for (const QString &entry :
         QStringList{QString::fromLatin1(host::kInitialize.name), QString::fromLatin1(host::kFinalize.name)} + required)
        if (!library->resolve(entry.toLatin1().constData()))
            missing << entry;
    if (!missing.isEmpty()) {
        m_error = QStringLiteral("O módulo %1 não exporta %2.").arg(path, missing.join(QStringLiteral(", ")));
        library->unload();
        return false;
    }
    // Must be set before run, which resolves entries through m_library. m_initialized waits for
    // success, so a failed Initialize is never followed by Finalize.
    m_library = std::move(library);
    if (!run(host::kInitialize)) {
        m_error = QStringLiteral("A inicialização do módulo %1 falhou.").arg(path);
        m_library->unload();
        m_library.reset();
        return false;
    }
    m_initialized = true;
    return true;
}

QFunctionPointer ModuleLibrary::resolveName(const char *name) const
{
    return m_library ? m_library->resolve(name) : nullptr;
}

bool ModuleLibrary::run(host::ModuleEntry<void (*)()> entry)
{
    const auto fn = resolve(entry);
    if (!fn) {
        m_error = QStringLiteral("O módulo %1 não exporta %2.").arg(fileName(), QString::fromLatin1(entry.name));
        return false;
    }
    return host::runGuarded([fn] { fn(); });
}

void ModuleLibrary::unload()
{
    if (!m_library)
        return;
    // The result is not looked at: the library is unloaded even when Finalize fails.
    if (m_initialized)
        run(host::kFinalize);
    m_initialized = false;
    m_library->unload();
    m_library.reset();
}

} // namespace hostapp
