#pragma once
// The dialogs service: every message box, question, alert, pick list, authorisation prompt
// and wait indicator of the screens goes through it. The Qt implementation shows widgets;
// ScriptedDialogs (tests) answers from a script and keeps a transcript.

#include <QString>
#include <QStringList>

namespace host {

class DataSource;

enum class MsgType { Warning, Error, Information, Confirmation, Custom };

// Buttons of a message box, and the answer it gives.
enum MsgButton : unsigned {
    mbNone = 0,
    mbYes = 0x01,
    mbNo = 0x02,
    mbOK = 0x04,
    mbCancel = 0x08,
    mbAbort = 0x10,
    mbRetry = 0x20,
    mbIgnore = 0x40,
};
using MsgButtons = unsigned;

class Dialogs {
public:
    virtual ~Dialogs() = default;

    // A message box; returns the button pressed (mbNone when closed otherwise).
    virtual MsgButton message(MsgType type, const QString &title, const QString &text, MsgButtons buttons) = 0;
    // An alert with buttons of its own captions; returns 10 for the first, 11 for the second, ...
    virtual int alert(const QString &text, MsgType type, const QStringList &captions) = 0;

    // Wait indicator: shown until hideWait; a second showWait replaces the text.
    virtual void showWait(int kind, const QString &text) = 0;
    virtual void hideWait() = 0;
    virtual bool waitShown() const = 0;

    // Single pick over the visible fields of the source's data set. True when a row was
    // picked; the data set is then on that row. emptyText is shown when there are no rows.
    virtual bool pick(DataSource *source, const QString &title, const QString &emptyText) = 0;
    // Multi-pick with check boxes. list holds the picked keys as "_key_key_" and is rewritten
    // on OK. True on OK.
    virtual bool pickList(DataSource *source, const QString &keyField, const QString &title, QString &list) = 0;

    // Asks for the login and password of an operator who holds a right; text says what for
    // (and why a previous try was refused). login comes in as the proposed operator. False
    // when the operator gave up.
    virtual bool askLogin(const QString &title, const QString &text, QString &login, QString &password) = 0;
};

} // namespace host
