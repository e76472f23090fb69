#pragma once
// Authorisation by another operator: the host asks for the login and password of an operator
// who holds the right, and the server checks them and records the grant for this session.

#include <QString>

namespace host {

class TNetConnection;

// True when the server accepted the login for right. False when the operator gave up or the
// server refused the login (its reason is shown). Other server failures raise ServerError.
// kind and the last text are accepted for the call sites and change nothing.
bool Autoriza(TNetConnection &net, int kind, const QString &right, const QString & = {});

} // namespace host
