#pragma once
// Enter and exit handlers of a form's panels and controls, run the way the screens expect
// them when the focus moves from one control of the form to another: first the exits of the
// containers that held the old control and do not hold the new one, in the order they were
// added (innermost first), then the enters of those that now hold it. An exit that fails
// ends the move: the focus goes back to the control it came from and no enter runs. Focus
// going to another window and coming back is no move; neither is a move that a running
// handler makes (a check putting the focus on the control to correct). Only controls inside
// the form count, and only while it is visible.

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

namespace pla07600 {

class FocusChain : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void()>;

    explicit FocusChain(QWidget *form);

    void onExit(QWidget *container, Handler handler);
    void onEnter(QWidget *container, Handler handler);

    // True while a handler runs.
    bool running() const { return m_running; }

private:
    struct Hook {
        QPointer<QWidget> container;
        Handler handler;
    };

    void focusChanged(QWidget *old, QWidget *now);
    static bool holds(const QWidget *container, const QWidget *w);

    QPointer<QWidget> m_form;
    QPointer<QWidget> m_last; // the form's control that had the focus last
    std::vector<Hook> m_exits;
    std::vector<Hook> m_enters;
    bool m_running = false;
};

} // namespace pla07600
