#pragma once
// Opening and ending an operator's session on the application server.

#include "host/context/session.h"

namespace host {

class DeviceTokenFile;

// Asks the server's login service for a session. The session returned holds the operator
// code and name, the server's address and the token; the branch values are the host's to
// fill. Throws ServerError when the server refuses the login or cannot be reached.
// With devices, the login presents this workstation's device token for the operator and
// keeps the new one the server answers with.
Session login(const QString &hostname, int port, const QString &operador, const QString &password, bool useTls = false,
              const QString &caFile = {}, const DeviceTokenFile *devices = nullptr);

// What the operator is told at login when the server and this program are not of one build:
// which of the two is older (a server that gave no version is). Empty when neither is, or
// when a version cannot be read.
QString versionNotice(const QString &serverVersion, const QString &hostVersion);

// After the server has answered that the installed session is gone: asks its operator for
// the password again (dialogs service) and logs in anew. Only the token of the session
// changes; operator, branch and mode stay. False when the operator gave up or there is no
// session to renew; throws ServerError when the server refuses the new login.
bool renewSession();

// Ends the session on the server; its token is refused from then on. Throws ServerError
// when the server cannot be reached or does not answer within readTimeoutMs.
void logout(const Session &session, int readTimeoutMs = 10000);

} // namespace host
