/*
 * Logs an operator in and out and fetches the operator's branches, checking the form of the login
 * and branches answers.
 */
#include "protocol/session_client.h"

namespace protocol::session {

LoginAnswer SessionClient::login(const QString &operatorCode, const QString &password, const QString &deviceToken)
{
    using M = session::login;
    // the declared arguments, then the optional device token (the declaration's Rest)
    wire::ValueList args{operatorCode, password};
    // An empty token is left out, so the call then carries two arguments, not three. The list is
    // built by hand because argumentsOf() wants exactly one value per declared kind.
    if (!deviceToken.isEmpty())
        args.push_back(deviceToken);
    const wire::Value answer = m_caller.call(nameOf<M>(), args);
    const wire::ValueList &parts = arrayAnswer(m_caller, nameOf<M>(), answer, 2);
    // An empty first element counts as a malformed answer, not as a login.
    if (!parts[0].isText() || parts[0].toText().isEmpty())
        unexpected(m_caller, nameOf<M>(), answer);
    // The third and fourth elements are optional: an answer of two leaves the last two fields
    // empty.
    return {parts[0].toText(), parts[1].toText(), parts.size() > 2 ? parts[2].toText() : QString(),
            parts.size() > 3 ? parts[3].toText() : QString()};
}

void SessionClient::logout() { callDeclared<session::logout>(m_caller); }

PacketResult SessionClient::branches() { return packetCall<session::branches>(m_caller); }

} // namespace protocol::session
