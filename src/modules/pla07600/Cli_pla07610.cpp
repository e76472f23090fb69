// TfrmLogAprovCard: the approval-log report screen.

#include "Cli_pla07610.h"

#include <QApplication>
#include <QGuiApplication>

namespace pla07600 {

QPointer<TfrmLogAprovCard> frmLogAprovCard;

TfrmLogAprovCard::TfrmLogAprovCard(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmLogAprovCard"));
    setWindowTitle(QStringLiteral("Aprovação do Cardápio pela Filial "));
    setAttribute(Qt::WA_DeleteOnClose);
}

int CriaLogAprovCard()
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    frmLogAprovCard = new TfrmLogAprovCard(QApplication::activeWindow());
    QGuiApplication::restoreOverrideCursor();
    return frmLogAprovCard->exec();
}

} // namespace pla07600
