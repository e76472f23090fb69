// TfrmEnviarEmailMatriz: the e-mail to headquarters.

#include "Cli_pla07620.h"

#include "Cli_pla07600.h"

#include <QApplication>

#include <memory>

namespace pla07600 {

QPointer<TfrmEnviarEmailMatriz> frmEnviarEmailMatriz;

TfrmEnviarEmailMatriz::TfrmEnviarEmailMatriz(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmEnviarEmailMatriz"));
    setWindowTitle(QStringLiteral("Enviar E-mail para Matriz"));
}

void TfrmEnviarEmailMatriz::GetDados() {}

int CriaEnvioEmail()
{
    if (!frmEnviarEmailMatriz)
        frmEnviarEmailMatriz = new TfrmEnviarEmailMatriz(QApplication::activeWindow());
    // destroyed on every path, a failure of GetDados included
    std::unique_ptr<TfrmEnviarEmailMatriz> screen(frmEnviarEmailMatriz.data());
    screen->netConexao = frmAprovCardFil ? frmAprovCardFil->netAprovCardFili : nullptr;
    screen->GetDados();
    const int result = screen->exec();
    screen.reset();
    frmEnviarEmailMatriz = nullptr;
    return result;
}

} // namespace pla07600
