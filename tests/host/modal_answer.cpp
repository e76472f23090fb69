/*
 * Looks for the modal window with a repeating timer and gives up with a single-shot one, so both
 * depend on a running event loop.
 */
#include "modal_answer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QTest>

ModalAnswer::ModalAnswer(std::function<void(QWidget *)> act, int safetyMs) : m_act(std::move(act))
{
    m_poll.setInterval(5);
    connect(&m_poll, &QTimer::timeout, this, &ModalAnswer::poll);
    m_poll.start();
    m_safety.setSingleShot(true);
    connect(&m_safety, &QTimer::timeout, this, [this] {
        m_poll.stop();
        m_timedOut = true;
        // Closing one modal can bring another to the front, so this goes on until none is active.
        while (QWidget *w = QApplication::activeModalWidget()) {
            if (auto *d = qobject_cast<QDialog *>(w))
                d->reject();
            else
                w->close();
        }
    });
    m_safety.start(safetyMs);
}

void ModalAnswer::poll()
{
    QWidget *w = QApplication::activeModalWidget();
    if (!w || !w->isVisible())
        return;
    // Both timers stop before the action runs: it may spin the event loop itself, and another poll
    // would then answer twice.
    m_poll.stop();
    m_safety.stop();
    m_class = QString::fromLatin1(w->metaObject()->className());
    m_answered = true;
    m_act(w);
}

void clickButton(QWidget *box, const QString &text)
{
    for (QAbstractButton *b : box->findChildren<QAbstractButton *>()) {
        if (b->text() == text && b->isVisible()) {
            b->click();
            return;
        }
    }
    qWarning("no button \"%s\" on %s", qPrintable(text), box->metaObject()->className());
}
