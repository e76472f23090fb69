#pragma once
// Names for screen readers. A caption is linked to its field as its buddy, and every control
// that takes the focus gets an accessible name from what a sighted person reads beside it:
// its caption, the title of the box it sits in, or its hint.

#include <QString>

class QLabel;
class QWidget;

namespace host {

// A caption as it is spoken: without the mnemonic '&' and without the closing ':'.
QString spokenCaption(const QString &caption);

// Makes caption the buddy of field and names field from it.
void linkCaption(QLabel *caption, QWidget *field);

// Names each control under root that takes the focus by Tab and has no accessible name of its
// own: from the label whose buddy it is, else from the nearest titled group box holding it,
// else from its hint. A button showing a text keeps the text as its name.
void nameControls(QWidget *root);

} // namespace host
