#pragma once
// Accepts clients (TCP, or TLS when a certificate and key are set) and hands each to one of
// the I/O threads, which shakes TLS hands and runs its calls. The accepting thread only
// accepts.

#include "server/net/io_thread.h"
#include "server/settings.h"

#include <QObject>

#include <memory>
#include <vector>

class QHostAddress;
class QSslConfiguration;

namespace server {

// Whether a plain (not TLS) connection from peer may go on: always, unless tls/require is
// set, which leaves plain TCP to loopback peers (IPv4 mapped into IPv6 counts as IPv4).
bool plainConnectionAllowed(bool requireTls, const QHostAddress &peer);

class CallLog;
class ConnectionLimits;
class Dispatcher;
class IoThread;
class SocketServer;
class StatementInterrupts;
class WorkerPool;

class Listener : public QObject {
    Q_OBJECT
public:
    // loginPool runs the methods that verify a password, pool the other non-quick ones.
    Listener(const Settings &settings, const Dispatcher &dispatcher, const IoThread::Pools &pools, CallLog &log,
             StatementInterrupts *interrupts = nullptr, QObject *parent = nullptr);
    ~Listener() override;

    // Throws std::runtime_error with a message (bad certificate, address in use, ...).
    void listen();
    QString address() const; // ADDR:PORT, with the real port
    quint16 port() const;
    int openConnections() const; // thread-safe

    // Stops accepting, lets the calls in flight finish and send their replies, then emits
    // drained() once every connection is closed.
    void shutdown();
    // Ends the I/O threads, closing their database connections.
    void stopThreads();

Q_SIGNALS:
    void drained();

private:
    void accept(qintptr descriptor);
    void refuse(int descriptor, const QString &peer, const QString &why, const QString &message);
    void threadDrained();

    const Settings &m_settings;
    CallLog &m_log;
    std::unique_ptr<SocketServer> m_server;
    std::unique_ptr<QSslConfiguration> m_tls; // null without TLS
    std::shared_ptr<ConnectionLimits> m_limits;
    std::vector<std::unique_ptr<IoThread>> m_threads;
    size_t m_next = 0;
    int m_drainedThreads = 0;
    bool m_shuttingDown = false;
};

} // namespace server
