/*
 * Gives a tool button its flat look and its keyboard handling. Auto-raise goes off while the
 * button has the focus, which draws the frame, and comes back on when it leaves.
 */
#include "button_flat.h"

#include <QKeyEvent>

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

void TButtonFlat::focusInEvent(QFocusEvent *event)
{
    setAutoRaise(false);
    QToolButton::focusInEvent(event);
}

void TButtonFlat::focusOutEvent(QFocusEvent *event)
{
    setAutoRaise(true);
    QToolButton::focusOutEvent(event);
}

void TButtonFlat::keyPressEvent(QKeyEvent *event)
{
    // Enter on the number pad carries KeypadModifier, so that one is ignored.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        animateClick();
        return;
    }
    QToolButton::keyPressEvent(event);
}

} // namespace host
