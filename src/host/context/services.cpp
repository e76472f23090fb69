/*
 * Keeps the process-wide pointer to the installed Services and answers the free functions through
 * it, falling back to an empty session when none is installed.
 */
#include "services.h"

#include <stdexcept>

namespace host {

namespace {
Services *g_current = nullptr;
// Has static lifetime because currentSession returns a reference; its texts are empty and its port
// is 0.
const Session g_noSession;
} // namespace

Services::~Services()
{
    // Destroying a context that is not the installed one must leave the installed one in place.
    if (g_current == this)
        g_current = nullptr;
}

Services *Services::current() { return g_current; }
void Services::install(Services *services) { g_current = services; }

const Session &currentSession() { return g_current ? g_current->session() : g_noSession; }
Dialogs *currentDialogs() { return g_current ? g_current->dialogs() : nullptr; }

Dialogs &dialogsService()
{
    Dialogs *d = currentDialogs();
    if (!d)
        throw std::logic_error("Serviço de diálogos não instalado.");
    return *d;
}

QString Operador() { return currentSession().operador; }
QString NomeOperador() { return currentSession().nomeOperador; }
QString FiliProc() { return currentSession().filiProc; }
QString NomeFiliProc() { return currentSession().nomeFiliProc; }
bool ModuFili() { return currentSession().moduFili; }
QString RetornaIdioma() { return currentSession().idioma; }
QString WebURL() { return currentSession().webUrl; }
int WebPort() { return currentSession().webPort; }

} // namespace host
