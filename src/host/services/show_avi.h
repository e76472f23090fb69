#pragma once
// The wait indicator of long operations and the host alert, through the dialogs service.

#include "host/context/dialogs.h"

#include <QStringList>

class QWidget;

namespace host {

// Shows the wait indicator over the main form with text (kind 6 with a text, 0 or 1 without;
// the look is the same). A second call changes the text.
void ActiveShowAvi(QWidget *mainForm, int kind, const QString &text = {});
void DeactiveShowAvi();

// Shows the wait indicator for a scope and hides it on every way out.
class WaitIndicator {
public:
    explicit WaitIndicator(const QString &text = {}, int kind = 6);
    ~WaitIndicator();
    WaitIndicator(const WaitIndicator &) = delete;
    WaitIndicator &operator=(const WaitIndicator &) = delete;
};

// An alert with buttons of the given captions: 10 for the first, 11 for the second, ...
// The trailing numbers are accepted for the call sites and change nothing.
int MsgAlertEx(const QString &text, MsgType type, const QStringList &captions, int = 2, int = 0, int = 0);

} // namespace host
