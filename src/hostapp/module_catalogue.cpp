/*
 * Holds the fixed table of modules, built on the first call and handed out by reference, so
 * references to its rows stay good afterwards.
 */
#include "module_catalogue.h"

namespace hostapp {

const QList<ScreenModule> &moduleCatalogue()
{
    static const QList<ScreenModule> catalogue{
        {QStringLiteral("PLA07600"), QStringLiteral("PKG_PLA07600"), OpenedBy::Menu, QStringLiteral("&Planejamento"),
         QStringLiteral("Aprovação do Cardápio pela Filial")},
        {QStringLiteral("PLA00113"), QStringLiteral("PKG_PLA00113"), OpenedBy::Code, {}, {}},
    };
    return catalogue;
}

} // namespace hostapp
