/*
 * Passes the accepted descriptor to the callback without creating a QTcpSocket for it.
 */
#include "server/net/socket_server.h"

namespace server {

void SocketServer::incomingConnection(qintptr descriptor) { m_accepted(descriptor); }

} // namespace server
