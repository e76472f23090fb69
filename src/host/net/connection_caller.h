#pragma once
// A typed client's calls (protocol/) over a TNetConnection: a refused call raises ServerError
// whatever ThrowException says, as CheckResultServ does, and so does an answer of another
// form (ErrProtocol); the operator is the installed session's.

#include "net_connection.h"

#include "protocol/caller.h"

namespace host {

class ConnectionCaller : public protocol::Caller {
public:
    explicit ConnectionCaller(TNetConnection &connection) : m_connection(connection) {}

    wire::Value call(const QString &method, const wire::ValueList &args) override;
    QString operatorCode() const override;
    void unexpectedAnswer(const QString &message) const override;

private:
    TNetConnection &m_connection;
};

// A typed client of protocol/ over a connection: ClientOf<AprovCardFiliClient>(net)->getDados(...).
template <class Client>
class ClientOf {
public:
    explicit ClientOf(TNetConnection &connection) : m_caller(connection), m_client(m_caller) {}
    ClientOf(const ClientOf &) = delete;
    ClientOf &operator=(const ClientOf &) = delete;

    Client *operator->() { return &m_client; }

private:
    ConnectionCaller m_caller;
    Client m_client;
};

} // namespace host
