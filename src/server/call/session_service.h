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

class SessionService {
public:
    explicit SessionService(const DeviceTokens &devices) : m_devices(devices) {}
    void registerIn(Dispatcher &dispatcher);

private:
    wire::Value login(CallContext &ctx, const wire::ValueList &args);
    std::optional<DeviceTokens::Device> device(const wire::ValueList &args) const;

    const DeviceTokens &m_devices;
    crypto::PasswordVerifier m_passwords;
};

} // namespace server
