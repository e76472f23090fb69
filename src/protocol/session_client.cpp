#include "protocol/session_client.h"

namespace protocol::session {

LoginAnswer SessionClient::login(const QString &operatorCode, const QString &password)
{
    using M = session::login;
    const wire::Value answer = callDeclared<M>(m_caller, operatorCode, password);
    const wire::ValueList &parts = arrayAnswer(m_caller, nameOf<M>(), answer, 2);
    if (!parts[0].isText() || parts[0].toText().isEmpty())
        unexpected(m_caller, nameOf<M>(), answer);
    return {parts[0].toText(), parts[1].toText()};
}

void SessionClient::logout()
{
    callDeclared<session::logout>(m_caller);
}

PacketResult SessionClient::branches()
{
    return packetCall<session::branches>(m_caller);
}

} // namespace protocol::session
