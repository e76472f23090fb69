/*
 * Forwards a typed client's method name and arguments unchanged to the connection and unwraps the
 * answer; an unexpected answer throws ServerError.
 */
#include "connection_caller.h"

#include "host/context/services.h"

namespace host {

wire::Value ConnectionCaller::call(const QString &method, const wire::ValueList &args)
{
    return m_connection.call(method, args).value();
}

QString ConnectionCaller::operatorCode() const { return Operador(); }

void ConnectionCaller::unexpectedAnswer(const QString &message) const { throw ServerError(ErrProtocol, message); }

} // namespace host
