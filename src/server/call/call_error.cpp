/*
 * Keeps the message as a QString beside the UTF-8 copy in what(), so message() needs no conversion
 * back.
 */
#include "server/call/call_error.h"

#include "wire/message.h"

namespace server {

CallError::CallError(const QString &message) : CallError(wire::ErrServer, message) {}

CallError::CallError(const char *code, const QString &message)
    : std::runtime_error(message.toStdString()),
      m_code(QString::fromLatin1(code)),
      m_message(message)
{
}

} // namespace server
