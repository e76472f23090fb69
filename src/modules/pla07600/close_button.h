#pragma once
// The button row of a dialog that only shows something: one "Fechar", the default button,
// that closes it (Esc as well).

#include <QDialogButtonBox>

class QDialog;

namespace pla07600 {

QDialogButtonBox *closeButtonBox(QDialog *dialog);

} // namespace pla07600
