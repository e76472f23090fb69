#include "close_button.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>

namespace pla07600 {

QDialogButtonBox *closeButtonBox(QDialog *dialog)
{
    auto *buttons = new QDialogButtonBox(dialog);
    QPushButton *close = buttons->addButton(QStringLiteral("Fechar"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("btnFechar"));
    close->setAccessibleName(QStringLiteral("Fechar"));
    close->setDefault(true);
    // the focus starts there, not on a table above it: Return and Esc close at once
    close->setFocus(Qt::OtherFocusReason);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

} // namespace pla07600
