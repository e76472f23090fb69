#pragma once
// The base of routine screens: the screen-code label, the data area, the button column
// (help panel and button panel) with the confirm and cancel buttons, and the message
// catalogue. A derived screen builds its controls into grbDadosRel and panBotoes, fills
// msgPadrao and runs FormCreate; FormClose runs when the screen closes, and a closed screen
// is destroyed. sbtCancel closes the screen.

#include "host/ui/widgets/button_flat.h"

#include "host/services/messages.h"

#include <QWidget>

class QFrame;
class QGroupBox;
class QLabel;
class QMdiSubWindow;

namespace host {

class TfrmRotiGeral : public QWidget {
    Q_OBJECT
public:
    explicit TfrmRotiGeral(QWidget *parent = nullptr);

    QLabel *lblCodTela;
    QGroupBox *grbDadosRel; // the data area
    QFrame *panMenu;        // the button column, on the right
    QFrame *panHelp;
    QFrame *panBotoes;
    TButtonFlat *sbtConfirma;
    TButtonFlat *sbtCancel;
    TMessages msgPadrao;

    // Shows the screen inside the host's document area with a fixed border (top level
    // without one), or brings it to the front when shown already.
    void showAsChild();
    // The MDI window holding the screen, null when it is top level.
    QMdiSubWindow *subWindow() const;
    // The size of the screen's client area (a screen of fixed size).
    void setClientSize(int width, int height);
    // A screen that grows with its window: it opens at preferred, or at the size its operator
    // left it at (kept per operator in the host's settings), never smaller than minimum.
    void setResizable(const QSize &minimum, const QSize &preferred);
    bool resizable() const { return m_resizable; }
    QSize sizeHint() const override;

    // The base set-up: the screen code of lblCodTela as the object name of a screen without
    // one, the first control of the data area focused.
    virtual void FormCreate();
    // The base close handling; derived screens run it first.
    virtual void FormClose();
    // True while the screen holds work not sent to the server, which quitting would lose.
    virtual bool hasUnsentChanges() const { return false; }
    // True when nothing unsent is there, or the operator agrees to lose it (asked in a box).
    bool mayDiscardUnsentChanges();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QString sizeKey() const;
    void rememberSize() const;

    bool m_resizable = false;
    QSize m_preferred;
};

} // namespace host
