#include "Pkg_pla00113.h"

#include "Cli_pla00113.h"

#include "host/services/operation.h"

// The units set nothing when they start; Cli_pla00113 releases a screen left at the end.
PLANNING_MODULE_UNITS({"Pkg_pla00113", nullptr, nullptr}, {"Cli_pla00113", nullptr, &pla00113::finalizeUnit})

void LoadScreen(const char *code, const QVariantList *values)
{
    host::runGuarded([code, values] {
        const QString screen = code ? QString::fromLatin1(code) : QString();
        if (screen.compare(QLatin1String("PLA00113"), Qt::CaseInsensitive) != 0)
            host::MensErro(QStringLiteral("O módulo PKG_PLA00113 não tem a tela \"%1\".").arg(screen), true);
        if (!values)
            host::MensErro(QStringLiteral("Tela PLA00113: nenhum valor foi recebido."), true);
        pla00113::CriaRestricoes(*values);
    });
}
