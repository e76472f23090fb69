/*
 * Shows a busy bar with an optional text, without taking the focus from the form being worked in.
 * start() may be called again while the window is up: it changes the text, resizes, centres and
 * paints at once; stop() only hides it for the next use.
 */
#include "wait_window.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

namespace host {

WaitWindow::WaitWindow(QWidget *over)
    : QWidget(over, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus),
      m_over(over)
{
    setObjectName(QStringLiteral("waitWindow"));
    // Showing the window must not activate it, or the form underneath would lose the keyboard.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    auto *layout = new QVBoxLayout(this);
    m_label = new QLabel(this);
    m_label->setAlignment(Qt::AlignCenter);
    m_bar = new QProgressBar(this);
    m_bar->setRange(0, 0); // busy: no known end
    m_bar->setTextVisible(false);
    layout->addWidget(m_label);
    layout->addWidget(m_bar);
    setMinimumWidth(280);
    setAutoFillBackground(true);
}

void WaitWindow::start(const QString &text)
{
    m_label->setText(text);
    m_label->setVisible(!text.isEmpty());
    // The size has to be settled before placing, since placeOverOwner() centres by rect().
    adjustSize();
    placeOverOwner();
    show();
    raise();
    // The caller is about to block in a call: paint now rather than at the next idle moment.
    repaint();
    // Clicks and keys are left in the queue, so none is acted on in the middle of start().
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void WaitWindow::stop() { hide(); }

QString WaitWindow::text() const { return m_label->text(); }

void WaitWindow::placeOverOwner()
{
    QRect area;
    // A hidden or destroyed owner gives no usable place, so the primary screen is used.
    if (m_over && m_over->isVisible())
        area = QRect(m_over->mapToGlobal(QPoint(0, 0)), m_over->size());
    else if (const QScreen *s = QApplication::primaryScreen())
        area = s->availableGeometry();
    // Centre minus half the window: over an 800 by 600 area at 0,0 a window of 280 by 60 goes to
    // 399-139, 299-29, that is 260,270.
    if (area.isValid())
        move(area.center() - rect().center());
}

} // namespace host
