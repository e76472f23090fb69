#pragma once
// Raises entered and exited for a container (a panel, a group box) when the focus crosses
// its boundary inside its own form. Focus going to another window (a message box, a pick
// list) and coming back is no crossing; only a move to another control of the same form is.

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace host {

class FocusScope : public QObject {
    Q_OBJECT
public:
    explicit FocusScope(QWidget *container);

    QWidget *container() const { return m_container; }
    bool inside() const { return m_inside; }

Q_SIGNALS:
    void entered();
    void exited();

private:
    void focusChanged(QWidget *old, QWidget *now);
    bool holds(const QWidget *w) const;

    QPointer<QWidget> m_container;
    bool m_inside = false;
};

// The form a widget belongs to: its MDI child window or its top-level window.
QWidget *formOf(QWidget *w);

} // namespace host
