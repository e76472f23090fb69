#pragma once
// Answers the next modal window the code under test opens, as an operator would. The modal
// is looked for once the event loop runs (the code under test is then inside exec()); one
// that nobody answered is closed after the safety time, so a fault fails the test instead of
// hanging it.

#include <QObject>
#include <QTimer>

#include <functional>

class QWidget;

class ModalAnswer : public QObject {
    Q_OBJECT
public:
    explicit ModalAnswer(std::function<void(QWidget *)> act, int safetyMs = 5000);

    bool answered() const { return m_answered; }
    bool timedOut() const { return m_timedOut; }
    QString seenClass() const { return m_class; }

private:
    void poll();

    std::function<void(QWidget *)> m_act;
    QTimer m_poll;
    QTimer m_safety;
    bool m_answered = false;
    bool m_timedOut = false;
    QString m_class;
};

// Clicks the button of a message box whose text is text.
void clickButton(QWidget *box, const QString &text);
