#pragma once
// The login service, module "Session": login (operator, password[, device token]) ->
// [token, operator name, device token for the next login of this operator here],
// logout () -> null,
// branches () -> packet CDFILIAL, NMFILIAL of the branches linked to the operator (FILIOPER).

#include "server/call/call_context.h"
#include "server/call/device_tokens.h"
#include "server/crypto.h"

#include "wire/value.h"

#include <QString>

namespace server {

class Dispatcher;
struct Method;

class SessionService {
public:
    explicit SessionService(const DeviceTokens &devices) : m_devices(devices) {}
    void registerIn(Dispatcher &dispatcher);

private:
    wire::Value login(CallContext &ctx, const QString &operatorCode, const QString &password,
                      const wire::ValueList &more);
    std::optional<DeviceTokens::Device> device(const wire::Value &token) const;
    Method loginMethod();

    const DeviceTokens &m_devices;
    crypto::PasswordVerifier m_passwords;
};

} // namespace server
