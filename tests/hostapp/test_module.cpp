// A module as small as the host contract allows. It writes each entry it runs to the file named
// by PLANNING_TEST_MODULE_LOG, and its IniProc opens a screen in the host's document area, so a
// test sees that the module reached the host's own context. PLANNING_TEST_MODULE_THROW makes
// IniProc fail the way a careless module would: by letting an exception out.

#include "host/module_abi.h"
#include "host/context/services.h"

#include <QFile>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <stdexcept>

namespace {

void note(const char *entry)
{
    QFile log(qEnvironmentVariable("PLANNING_TEST_MODULE_LOG"));
    if (log.fileName().isEmpty() || !log.open(QIODevice::Append | QIODevice::Text))
        return;
    log.write(entry);
    log.write("\n");
}

} // namespace

extern "C" {

Q_DECL_EXPORT void Initialize() { note("Initialize"); }

Q_DECL_EXPORT void Finalize() { note("Finalize"); }

#ifndef WITHOUT_INIPROC
Q_DECL_EXPORT void IniProc();
static_assert(std::is_same_v<decltype(&IniProc), IniProcFn>);

void IniProc()
{
    note("IniProc");
    if (qEnvironmentVariableIsSet("PLANNING_TEST_MODULE_THROW"))
        throw std::runtime_error("falha ao abrir a tela do módulo de teste");
    host::Services *s = host::Services::current();
    if (!s || !s->mdiArea()) {
        note("no host context");
        return;
    }
    auto *screen = new QLabel(QStringLiteral("Tela de teste"));
    screen->setObjectName(QStringLiteral("testScreen"));
    s->mdiArea()->addSubWindow(screen)->show();
}
#endif
}
