#pragma once
// A listening socket that hands each accepted descriptor on as it is, so that the thread
// that will own the connection creates its socket object (and shakes TLS hands) itself.

#include <QTcpServer>

#include <functional>

namespace server {

class SocketServer : public QTcpServer {
    Q_OBJECT
public:
    using Accepted = std::function<void(qintptr descriptor)>;
    explicit SocketServer(Accepted accepted, QObject *parent = nullptr)
        : QTcpServer(parent),
          m_accepted(std::move(accepted))
    {
    }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    Accepted m_accepted;
};

} // namespace server
