#include "focus_scope.h"

#include <QApplication>
#include <QMdiSubWindow>

namespace host {

QWidget *formOf(QWidget *w)
{
    for (QWidget *p = w; p; p = p->parentWidget())
        if (p->isWindow() || qobject_cast<QMdiSubWindow *>(p))
            return p;
    return nullptr;
}

FocusScope::FocusScope(QWidget *container) : QObject(container), m_container(container)
{
    m_inside = holds(QApplication::focusWidget());
    connect(qApp, &QApplication::focusChanged, this, &FocusScope::focusChanged);
}

bool FocusScope::holds(const QWidget *w) const
{
    return w && m_container && (w == m_container || m_container->isAncestorOf(w));
}

void FocusScope::focusChanged(QWidget *, QWidget *now)
{
    if (!m_container || !now || formOf(now) != formOf(m_container))
        return;
    const bool in = holds(now);
    if (in == m_inside)
        return;
    // the state moves first: a handler that sends the focus elsewhere starts a crossing of its own
    m_inside = in;
    if (in)
        Q_EMIT entered();
    else
        Q_EMIT exited();
}

} // namespace host
