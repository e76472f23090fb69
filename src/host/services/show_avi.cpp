#include "show_avi.h"

#include "host/context/services.h"

namespace host {

void ActiveShowAvi(QWidget *, int kind, const QString &text)
{
    // the dialogs service knows the main form already; the argument is for the call sites
    dialogsService().showWait(kind, text);
}

void DeactiveShowAvi()
{
    if (Dialogs *d = currentDialogs())
        d->hideWait();
}

WaitIndicator::WaitIndicator(const QString &text, int kind) { ActiveShowAvi(nullptr, kind, text); }

WaitIndicator::~WaitIndicator()
{
    try {
        DeactiveShowAvi();
    } catch (...) {
    }
}

int MsgAlertEx(const QString &text, MsgType type, const QStringList &captions, int, int, int)
{
    return dialogsService().alert(text, type, captions);
}

} // namespace host
