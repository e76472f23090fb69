#pragma once
// The grant behind the host's Autoriza: another operator's login and password, checked for a
// right, recorded for the calling session. Method of PLA07600.rdmAprovCardFili:
//   Autoriza (operator (12), password, right (30)) -> true, or refused (forbidden) with a
//   message; nothing is recorded then.

#include "server/call/call_context.h"
#include "server/crypto.h"
#include "wire/value.h"

#include <QString>

#include <memory>

namespace server {

class Storage;

// Whether the session (by the digest of its token) was granted the right through Autoriza.
bool sessionHoldsGrant(Storage &storage, const QString &sessionDigest, const QString &right);

// The handlers of the methods above, registered by the module's table.
namespace aprov_card_fili {

wire::Value Autoriza(const std::shared_ptr<crypto::PasswordVerifier> &passwords, CallContext &ctx,
                     const QString &grantor, const QString &password, const QString &right);

} // namespace aprov_card_fili

} // namespace server
