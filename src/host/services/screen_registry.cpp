/*
 * Finds the opener registered for a screen code and runs it, turning a missing screen into an
 * error that ends the operation.
 */
#include "screen_registry.h"

#include "operation.h"
#include "host/context/services.h"

namespace host {

bool ScreenRegistry::open(const QString &code, const QVariantList &values) const
{
    // Codes are stored in upper case, so "abc" finds "ABC"; the opener still gets the code as the
    // caller wrote it.
    const auto it = m_openers.constFind(code.toUpper());
    if (it == m_openers.constEnd())
        return false;
    it.value()(code, values);
    return true;
}

void LoadBPL(const QString &code, const QVariantList &values)
{
    const Services *s = Services::current();
    const ScreenRegistry *registry = s ? s->screens() : nullptr;
    if (!registry || !registry->open(code, values))
        MensErro(QStringLiteral("A tela %1 não está disponível nesta instalação.").arg(code), true);
}

} // namespace host
