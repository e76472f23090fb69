#pragma once
// A small frameless busy window laid over the main form while a long call runs. The server
// connection keeps the event loop turning while it waits, so the bar moves and the text
// shows; input to the windows below is held back by the connection, not by this window.

#include <QPointer>
#include <QWidget>

class QLabel;
class QProgressBar;

namespace host {

class WaitWindow : public QWidget {
    Q_OBJECT
public:
    explicit WaitWindow(QWidget *over = nullptr);

    // Shows (or re-texts) the indicator centred over the form given at construction, or over
    // the screen without one. An empty text shows only the bar.
    void start(const QString &text);
    void stop();

    QString text() const;

private:
    void placeOverOwner();

    QPointer<QWidget> m_over;
    QLabel *m_label;
    QProgressBar *m_bar;
};

} // namespace host
