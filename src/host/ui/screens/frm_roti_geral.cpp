/*
 * Provides the frame of the routine screens and their life inside the MDI area: opening, coming
 * back to the front, keeping a size per operator, and closing. A screen is either of fixed size or
 * resizable, chosen with setClientSize or setResizable before showAsChild, which reads m_resizable
 * to pick the window's buttons and size. Closing goes through closeEvent, which may refuse, and
 * otherwise stores the size and runs FormClose before the widget is deleted.
 */
#include "frm_roti_geral.h"

#include "host/context/dialogs.h"
#include "host/services/messages.h"
#include "host/services/operation.h"
#include "host/context/services.h"
#include "host/ui/widgets/accessible_names.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSettings>
#include <QVBoxLayout>

namespace host {

TfrmRotiGeral::TfrmRotiGeral(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    lblCodTela = new QLabel(this);
    lblCodTela->setObjectName(QStringLiteral("lblCodTela"));
    QFont code = lblCodTela->font();
    code.setBold(true);
    lblCodTela->setFont(code);

    grbDadosRel = new QGroupBox(this);
    grbDadosRel->setObjectName(QStringLiteral("grbDadosRel"));

    panMenu = new QFrame(this);
    panMenu->setObjectName(QStringLiteral("panMenu"));
    panMenu->setFrameShape(QFrame::StyledPanel);
    panHelp = new QFrame(panMenu);
    panHelp->setObjectName(QStringLiteral("panHelp"));
    panBotoes = new QFrame(panMenu);
    panBotoes->setObjectName(QStringLiteral("panBotoes"));

    sbtConfirma = new TButtonFlat(panBotoes);
    sbtConfirma->setObjectName(QStringLiteral("sbtConfirma"));
    sbtConfirma->setText(QStringLiteral("Confirmar"));
    sbtConfirma->setHint(QStringLiteral("Confirmar"));
    sbtCancel = new TButtonFlat(panBotoes);
    sbtCancel->setObjectName(QStringLiteral("sbtCancel"));
    sbtCancel->setText(QStringLiteral("Sair"));
    sbtCancel->setHint(QStringLiteral("Sair"));
    // Inside an MDI window the frame is closed, not the screen: the frame closes its inner widget
    // in turn and stays open if that widget's closeEvent refuses.
    connect(sbtCancel, &QToolButton::clicked, this, [this] {
        if (QMdiSubWindow *w = subWindow())
            w->close();
        else
            close();
    });

    auto *buttons = new QVBoxLayout(panBotoes);
    buttons->setContentsMargins(2, 2, 2, 2);
    buttons->addWidget(sbtConfirma);
    buttons->addWidget(sbtCancel);
    buttons->addStretch();
    auto *help = new QVBoxLayout(panHelp);
    help->setContentsMargins(2, 2, 2, 2);
    auto *menu = new QVBoxLayout(panMenu);
    menu->setContentsMargins(0, 0, 0, 0);
    menu->addWidget(panHelp);
    menu->addWidget(panBotoes, 1);
    menu->addWidget(lblCodTela, 0, Qt::AlignHCenter | Qt::AlignBottom);
    auto *form = new QHBoxLayout(this);
    form->setContentsMargins(4, 4, 4, 4);
    form->addWidget(grbDadosRel, 1);
    form->addWidget(panMenu);
    panMenu->setFixedWidth(96);
}

// QMdiSubWindow becomes the parent of the widget it holds, so the cast gives null for a top-level
// screen or one with another kind of parent.
QMdiSubWindow *TfrmRotiGeral::subWindow() const { return qobject_cast<QMdiSubWindow *>(parentWidget()); }

// Fixes minimum and maximum to the same size, and cancels an earlier setResizable.
void TfrmRotiGeral::setClientSize(int width, int height)
{
    setFixedSize(width, height);
    m_resizable = false;
}

void TfrmRotiGeral::setResizable(const QSize &minimum, const QSize &preferred)
{
    setMinimumSize(minimum);
    // Lifts the limit that an earlier setClientSize would have left.
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    m_resizable = true;
    // The larger value is taken for each side: a preferred 800x400 with a minimum of 600x500 gives
    // 800x500.
    m_preferred = preferred.expandedTo(minimum);
    resize(m_preferred);
}

// adjustSize in showAsChild asks for this, which is how the preferred size reaches the MDI frame.
QSize TfrmRotiGeral::sizeHint() const { return m_resizable ? m_preferred : QWidget::sizeHint(); }

// An empty key means that sizes cannot be kept, and callers test for it before they use
// Services::current() or its settings. The key contains the text of lblCodTela, so that text has
// to be the same at opening and at closing for the size to be found again.
QString TfrmRotiGeral::sizeKey() const
{
    const Services *services = Services::current();
    if (!services || !services->settings())
        return {};
    return QStringLiteral("telas/%1/%2/tamanho").arg(lblCodTela->text(), services->session().operador);
}

void TfrmRotiGeral::rememberSize() const
{
    // Stores the size of the screen itself, without the MDI frame, matching what showAsChild
    // restores into m_preferred.
    if (const QString key = sizeKey(); m_resizable && !key.isEmpty())
        Services::current()->settings()->setValue(key, size());
}

void TfrmRotiGeral::showAsChild()
{
    if (QMdiSubWindow *w = subWindow()) {
        // showNormal also brings back a minimised window, which raise alone would not.
        w->showNormal();
        w->raise();
        if (QMdiArea *area = w->mdiArea())
            area->setActiveSubWindow(w);
        return;
    }
    QMdiArea *area = Services::current() ? Services::current()->mdiArea() : nullptr;
    if (!area) {
        show();
        raise();
        activateWindow();
        return;
    }
    // a fixed border: no maximise, no resizing (the screen's size is fixed), unless the screen
    // grows with its window
    Qt::WindowFlags flags = Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;
    if (m_resizable) {
        flags |= Qt::WindowMaximizeButtonHint;
        if (const QString key = sizeKey(); !key.isEmpty()) {
            const QSize kept = Services::current()->settings()->value(key).toSize();
            // A key never written gives an invalid size, and the preferred size from setResizable
            // stays. A stored size is raised to the current minimum, in case that has grown since.
            if (kept.isValid())
                m_preferred = kept.expandedTo(minimumSize());
        }
    }
    QMdiSubWindow *w = area->addSubWindow(this, flags);
    // Without this, closing would only hide the frame and leave it in the area.
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->setWindowTitle(windowTitle());
    if (m_resizable) {
        // the frame around the preferred size, within the document area
        resize(m_preferred);
        w->adjustSize();
        // Cuts each side to the visible area: a 1000x700 frame in a 900x720 viewport opens at
        // 900x700. This also covers a size kept from a larger window.
        w->resize(w->size().boundedTo(area->viewport()->size()));
    }
    w->show();
    area->setActiveSubWindow(w);
}

// A name set earlier by the derived screen is kept. The code label has to be filled before this
// runs, or the name stays empty.
void TfrmRotiGeral::FormCreate()
{
    if (objectName().isEmpty())
        setObjectName(lblCodTela->text());
}

void TfrmRotiGeral::FormClose() {}

void TfrmRotiGeral::showEvent(QShowEvent *event)
{
    // the screen is built by now: what takes the focus is named for screen readers
    nameControls(this);
    QWidget::showEvent(event);
}

bool TfrmRotiGeral::mayDiscardUnsentChanges()
{
    if (!hasUnsentChanges())
        return true;
    const QString text = QStringLiteral("A tela \"%1\" tem marcações ou observações não enviadas, que serão "
                                        "perdidas. Deseja sair assim mesmo?")
                             .arg(windowTitle());
    // Any answer other than Yes counts as a refusal and keeps the screen open.
    return dialogsService().message(MsgType::Confirmation, dialogTitle(MsgType::Confirmation), text, mbYes | mbNo)
        == mbYes;
}

// The question comes first, so a refused close stores no size and does not run FormClose. The size
// is taken before FormClose, whose overrides could change the screen.
void TfrmRotiGeral::closeEvent(QCloseEvent *event)
{
    // Sair, the window's close button and quitting the host all come here
    if (!mayDiscardUnsentChanges()) {
        event->ignore();
        return;
    }
    rememberSize();
    runGuarded([this] { FormClose(); });
    QWidget::closeEvent(event);
}

} // namespace host
