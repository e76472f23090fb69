#include "focus_chain.h"

#include "host/services/operation.h"

#include <QApplication>

namespace pla07600 {

FocusChain::FocusChain(QWidget *form) : QObject(form), m_form(form)
{
    m_last = QApplication::focusWidget();
    if (m_last && !form->isAncestorOf(m_last))
        m_last = nullptr;
    connect(qApp, &QApplication::focusChanged, this, &FocusChain::focusChanged);
}

void FocusChain::onExit(QWidget *container, Handler handler) { m_exits.push_back({container, std::move(handler)}); }

void FocusChain::onEnter(QWidget *container, Handler handler) { m_enters.push_back({container, std::move(handler)}); }

bool FocusChain::holds(const QWidget *container, const QWidget *w)
{
    return container && w && (w == container || container->isAncestorOf(w));
}

void FocusChain::focusChanged(QWidget *, QWidget *now)
{
    // only the form's own controls count: its window frame taking the focus on the way in,
    // another window or a dialog are no move
    if (!m_form || !now || !m_form->isAncestorOf(now))
        return;
    // a form that is closing or going away hands its focus around without the operator
    if (!m_form->isVisible() || !now->isVisible()) {
        m_last = nullptr;
        return;
    }
    QWidget *old = m_last;
    m_last = now;
    if (m_running || old == now)
        return;

    m_running = true;
    bool moved = true;
    for (const Hook &h : m_exits) {
        if (!holds(h.container, old) || holds(h.container, now))
            continue;
        if (!host::runGuarded(h.handler)) {
            // a check that did not choose a control itself keeps the focus where it was; a
            // window of its own (a message, the wait indicator) taking the focus for a while is
            // no choice
            if (old && m_last == now)
                old->setFocus(Qt::OtherFocusReason);
            moved = false;
            break;
        }
    }
    if (moved && m_last == now) {
        for (const Hook &h : m_enters)
            if (holds(h.container, now) && !holds(h.container, old))
                host::runGuarded(h.handler);
    }
    m_running = false;
    if (QWidget *f = QApplication::focusWidget(); f && m_form->isAncestorOf(f))
        m_last = f;
}

} // namespace pla07600
