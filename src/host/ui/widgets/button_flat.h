#pragma once
// The screens' flat button: a tool button without a frame until the mouse is over it or it has
// the keyboard focus (so that a person tabbing through the screen sees where they are), with its
// hint as the tool tip. Space, Return and Enter press it.

#include <QToolButton>

namespace host {

class TButtonFlat : public QToolButton {
    Q_OBJECT
public:
    explicit TButtonFlat(QWidget *parent = nullptr);

    QString hint() const { return toolTip(); }
    void setHint(const QString &hint);

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};

} // namespace host
