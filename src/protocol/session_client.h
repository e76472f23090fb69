#pragma once
// The login service's calls, typed (see aprov_card_fili_client.h for the conventions).

#include "protocol/caller.h"
#include "protocol/session.h"

namespace protocol::session {

struct LoginAnswer {
    QString token;
    QString operatorName;
    QString deviceToken;   // for the next login of the operator from here; empty from an older server
    QString serverVersion; // the server's build version; empty from a server older than versions
};

class SessionClient {
public:
    explicit SessionClient(Caller &caller) : m_caller(caller) {}

    // the new session's token (never empty) and the operator's name; deviceToken, when not
    // empty, the one this workstation got at its last login of the operator
    LoginAnswer login(const QString &operatorCode, const QString &password, const QString &deviceToken = {});
    void logout();
    // the operator's branches: CDFILIAL, NMFILIAL
    PacketResult branches();

private:
    Caller &m_caller;
};

} // namespace protocol::session
