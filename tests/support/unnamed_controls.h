#pragma once
// What a screen reader would announce without a caption: the controls of a shown window that
// Tab reaches (visible, enabled, taking the focus by Tab) and that answer QAccessible with no
// name, walked along the window's focus chain.

#include <QAccessible>
#include <QStringList>
#include <QWidget>

// Each such control as "Class objectName"; a chain that never comes back to window says so.
inline QStringList unnamedControls(QWidget *window)
{
    QStringList out;
    QWidget *w = window;
    for (int steps = 0; steps < 10000; ++steps) {
        w = w->nextInFocusChain();
        if (w == window)
            return out;
        // a proxy hands its focus on: the control it names is walked itself
        if (!window->isAncestorOf(w) || w->focusProxy() || !(w->focusPolicy() & Qt::TabFocus) || !w->isVisible()
            || !w->isEnabled())
            continue;
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(w);
        if (!a || a->text(QAccessible::Name).trimmed().isEmpty())
            out << QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') + w->objectName();
    }
    out << QStringLiteral("(the focus chain does not come back)");
    return out;
}
