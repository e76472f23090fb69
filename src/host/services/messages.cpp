/*
 * Looks texts up in the catalogue by a linear search in which the first match wins, and shows them
 * under a title chosen by message type.
 */
#include "messages.h"

#include "host/context/services.h"

namespace host {

QString TMessages::Msg(const QString &key) const
{
    for (const QString &entry : m_entries) {
        // An entry without a bar never matches. In "K|a|b" the bar is at 1, so key "K" gives
        // "a|b".
        const qsizetype bar = entry.indexOf(u'|');
        if (bar >= 0 && QStringView(entry).left(bar) == key)
            return entry.mid(bar + 1);
    }
    return {};
}

MsgButton TMessages::ShowMsg(const QString &key, MsgType type, MsgButtons buttons, int) const
{
    QString text = Msg(key);
    // An entry with nothing after its bar, "K|", falls back to the key too.
    if (text.isEmpty())
        text = key;
    return dialogsService().message(type, dialogTitle(type), text, buttons);
}

QString dialogTitle(MsgType type)
{
    switch (type) {
    case MsgType::Warning: return QStringLiteral("Aviso");
    case MsgType::Error: return QStringLiteral("Erro");
    case MsgType::Information: return QStringLiteral("Informação");
    case MsgType::Confirmation: return QStringLiteral("Confirmação");
    case MsgType::Custom: break;
    }
    return {};
}

} // namespace host
