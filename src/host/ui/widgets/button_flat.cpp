#include "button_flat.h"

namespace host {

TButtonFlat::TButtonFlat(QWidget *parent) : QToolButton(parent)
{
    setAutoRaise(true);
    setFocusPolicy(Qt::TabFocus);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
}

void TButtonFlat::setHint(const QString &hint)
{
    setToolTip(hint);
    setStatusTip(hint);
}

} // namespace host
