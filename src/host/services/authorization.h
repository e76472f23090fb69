#pragma once
// Authorisation by another operator: the host asks for the login and password of an operator
// who holds the right, and the server checks them and records the grant for this session.

#include <QString>

namespace host {

class TNetConnection;

// How often the operator may type a login before the authorisation is refused.
inline constexpr int kAuthorizationTries = 3;

// True when the server accepted a login for right. The prompt shows what (what is being
// authorised) and, after a refusal, the server's reason; it comes back up to
// kAuthorizationTries times. False when the operator gave up or every try was refused (the
// last reason is shown). Other server failures raise ServerError. kind changes nothing.
bool Autoriza(TNetConnection &net, int kind, const QString &right, const QString &what = {});

} // namespace host
