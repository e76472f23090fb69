/*
 * Turns an answer of the wrong form into an exception, so that typed clients can read packets and
 * arrays without further checks of the outer type.
 */
#include "protocol/caller.h"

#include <stdexcept>

namespace protocol {

void unexpected(const Caller &caller, const QString &method, const wire::Value &answer, const QString &message)
{
    const QString text = message.isEmpty() ? QStringLiteral("O servidor respondeu %1 de forma inesperada (%2).")
                                                 .arg(method, wire::Value::typeName(answer.type()))
                                           : message;
    caller.unexpectedAnswer(text);
    // Keeps the [[noreturn]] promise should an implementation of unexpectedAnswer() return.
    throw std::runtime_error(text.toStdString());
}

// The reference points into answer, which must outlive it.
const wire::DataPacket &packetAnswer(const Caller &caller, const QString &method, const wire::Value &answer)
{
    if (!answer.isPacket())
        unexpected(caller, method, answer);
    return answer.toPacket();
}

// size is a minimum: longer arrays pass, and the caller checks the elements' types itself.
const wire::ValueList &arrayAnswer(const Caller &caller, const QString &method, const wire::Value &answer,
                                   qsizetype size)
{
    if (!answer.isArray() || answer.toArray().size() < size)
        unexpected(caller, method, answer);
    return answer.toArray();
}

} // namespace protocol
