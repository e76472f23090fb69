#pragma once
// A screen's message catalogue: entries "KEY|text", kept in the order they were added.

#include "host/context/dialogs.h"

#include <QStringList>

namespace host {

class TMessages {
public:
    TMessages() = default;
    explicit TMessages(const QStringList &entries) : m_entries(entries) {}

    // The text is everything after the first "|", so it may hold "|" and quotes.
    void add(const QString &entry) { m_entries.append(entry); }
    void setItems(const QStringList &entries) { m_entries = entries; }
    const QStringList &items() const { return m_entries; }

    // The text of the first entry with this key (exact match), empty when there is none.
    QString Msg(const QString &key) const;

    // Shows the text of key through the dialogs service and returns the button pressed.
    // A missing key shows the key itself, so the box never comes up blank. helpContext is
    // accepted for the call sites and not used.
    MsgButton ShowMsg(const QString &key, MsgType type, MsgButtons buttons, int helpContext = 0) const;

private:
    QStringList m_entries;
};

// The title a box of this type carries ("Erro", "Aviso", "Confirmação", ...).
QString dialogTitle(MsgType type);

} // namespace host
