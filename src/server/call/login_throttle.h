#pragma once
// Password guessing, slowed and then stopped, per operator and per peer address. The counts
// live in the database (server_login_failure), so every server behind a balancer sees them.
// From delayAfter failures on, each further attempt waits (1, 2, 4 ... s, at most maxDelay
// s) before it is tried; from lockAfter on the operator or the address is locked for
// lockSeconds. A refused attempt costs no password hash. A successful check clears the
// operator's count; an address's count lapses lockSeconds after its last failure.

#include "server/call/call_context.h"
#include "server/call/device_tokens.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace server {

namespace crypto {
class PasswordVerifier;
}

// The operator's name when code and password are right; nullopt when they are not (the
// failure is counted; the caller logs it with CallLog::refusedLogin). Throws CallError
// with refusalCode while the operator or the peer has to wait or is locked.
// With device, a valid device token of this operator and password: the operator's and the
// peer's counts neither refuse nor count the attempt; the device's own count does, under the
// operator's limits. passwordHash, when given, receives the stored hash on success.
std::optional<QString> verifyOperatorPassword(CallContext &ctx, crypto::PasswordVerifier &passwords,
                                              const QString &code, const QByteArray &password, const char *refusalCode,
                                              const std::optional<DeviceTokens::Device> &device = std::nullopt,
                                              QString *passwordHash = nullptr);

} // namespace server
