#pragma once
// The screens' flat button: a tool button without a frame until the mouse is over it, with
// its hint as the tool tip.

#include <QToolButton>

namespace host {

class TButtonFlat : public QToolButton {
    Q_OBJECT
public:
    explicit TButtonFlat(QWidget *parent = nullptr);

    QString hint() const { return toolTip(); }
    void setHint(const QString &hint);
};

} // namespace host
