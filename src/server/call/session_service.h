#pragma once
// The login service, module "Session": login (operator, password) -> [token, operator name],
// logout () -> null,
// branches () -> packet CDFILIAL, NMFILIAL of the branches linked to the operator (FILIOPER).

#include "server/call/call_context.h"
#include "server/crypto.h"

#include "wire/value.h"

#include <QString>

namespace server {

class Dispatcher;

class SessionService {
public:
    void registerIn(Dispatcher &dispatcher);

private:
    wire::Value login(CallContext &ctx, const QString &operatorCode, const QString &password);

    crypto::PasswordVerifier m_passwords;
};

} // namespace server
