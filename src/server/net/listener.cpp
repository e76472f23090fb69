/*
 * Checks each accepted descriptor and deals those it keeps to the I/O threads in turn. The
 * constructor starts the threads, listen() opens the socket, and accept() then applies the
 * shutdown flag, the TLS rule and the caps, in that order. shutdown() closes the socket, drains
 * every thread and counts their signals until all have reported. address() and port() read the
 * server that listen() creates, so they must come after it.
 */
#include "server/net/listener.h"

#include "server/call/call_log.h"
#include "server/net/connection_limits.h"
#include "server/net/io_thread.h"
#include "server/net/socket_server.h"
#include "server/net/tls_config.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>

#include "wire/message.h"

#include <QHostAddress>

#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace server {

namespace {

std::runtime_error failure(const QString &message) { return std::runtime_error(message.toStdString()); }

} // namespace

bool plainConnectionAllowed(bool requireTls, const QHostAddress &peer)
{
    if (!requireTls)
        return true;
    bool mapped = false;
    const quint32 v4 = peer.toIPv4Address(&mapped);
    return mapped ? QHostAddress(v4).isLoopback() : peer.isLoopback();
}

Listener::Listener(const Settings &settings, const Dispatcher &dispatcher, const IoThread::Pools &pools, CallLog &log,
                   StatementInterrupts *interrupts, QObject *parent)
    : QObject(parent),
      m_settings(settings),
      m_log(log),
      m_limits(std::make_shared<ConnectionLimits>(settings.maxConnections, settings.maxConnectionsPerPeer))
{
    // The I/O threads run the quick calls and the short reading ones (Lane::Budgeted): a
    // quarter of the workers, so that such reads spread over several cores, while each
    // thread, serving many connections, still sleeps seldom between their events (with
    // quick calls only, 2 I/O threads for 16 workers served 30,500 to 34,000 calls/s of 64
    // readers, 8 about 27,000).
    for (int i = 0; i < qMax(2, settings.workerThreads() / 4); ++i) {
        // 16 workers give 4 threads; 4 workers would give 1, which is raised to 2.
        m_threads.push_back(std::make_unique<IoThread>(i, settings, dispatcher, pools, log, interrupts));
        // Queued, because the signal comes from the I/O thread while m_drainedThreads belongs to
        // the listener's.
        connect(m_threads.back().get(), &IoThread::drained, this, &Listener::threadDrained, Qt::QueuedConnection);
    }
}

Listener::~Listener() { stopThreads(); }

void Listener::listen()
{
    // Set before the socket opens: accept() takes a null m_tls to mean plain TCP.
    if (m_settings.tlsEnabled())
        m_tls = std::make_unique<QSslConfiguration>(tlsConfiguration(m_settings.tlsCert, m_settings.tlsKey));
    m_server = std::make_unique<SocketServer>([this](qintptr descriptor) { accept(descriptor); });
    if (!m_server->listen(m_settings.listenAddress, m_settings.listenPort))
        throw failure(QStringLiteral("cannot listen on %1:%2: %3")
                          .arg(m_settings.listenAddress.toString())
                          .arg(m_settings.listenPort)
                          .arg(m_server->errorString()));
}

int Listener::openConnections() const { return m_limits->open(); }

QString Listener::address() const
{
    const QHostAddress a = m_server->serverAddress();
    const QString host = a.protocol() == QAbstractSocket::IPv6Protocol
        ? QLatin1Char('[') + a.toString() + QLatin1Char(']')
        : a.toString();
    return host + QLatin1Char(':') + QString::number(m_server->serverPort());
}

quint16 Listener::port() const { return m_server->serverPort(); }

void Listener::accept(qintptr descriptor)
{
    if (m_shuttingDown) {
        ::close(int(descriptor));
        return;
    }
    const QHostAddress peerAddress = peerAddressOf(descriptor);
    const QString peer = peerAddress.toString();
    if (!m_tls && !plainConnectionAllowed(m_settings.requireTls, peerAddress)) {
        refuse(int(descriptor), peer, QStringLiteral("plain TCP from a peer other than loopback"),
               QStringLiteral("Este servidor só aceita conexões seguras (TLS) de outras máquinas."));
        return;
    }
    // Taken last, so that a peer turned away by the TLS rule uses up no place.
    std::shared_ptr<void> slot = m_limits->acquire(peer);
    if (!slot) {
        refuse(int(descriptor), peer, QStringLiteral("connection cap reached"),
               QStringLiteral("Servidor com conexões demais; tente novamente."));
        return;
    }
    // Round robin: with 4 threads the connections go to 0, 1, 2, 3 and then 0 again. The
    // descriptor is the thread's to close from here on.
    m_threads[m_next++ % m_threads.size()]->adopt(descriptor, m_tls.get(), std::move(slot));
}

void Listener::refuse(int descriptor, const QString &peer, const QString &why, const QString &message)
{
    m_log.event(
        QStringLiteral("refused a connection from %1: %2").arg(peer.isEmpty() ? QStringLiteral("-") : peer, why));
    // A TLS client expects a handshake and could not read a plain frame, so it is just closed.
    if (!m_tls) {
        // best effort, never waiting: the client reads why instead of a bare reset
        wire::Reply reply;
        reply.errorCode = QString::fromLatin1(wire::ErrServer);
        reply.errorMessage = message;
        const QByteArray frame = wire::frame(wire::encodeReply(reply));
        // MSG_NOSIGNAL matters when the peer has already gone: the send then fails instead of
        // raising SIGPIPE, which by default ends the process.
        [[maybe_unused]] const ssize_t sent =
            ::send(descriptor, frame.constData(), size_t(frame.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
        ::shutdown(descriptor, SHUT_WR);
    }
    ::close(descriptor);
}

void Listener::shutdown()
{
    if (m_shuttingDown)
        return;
    m_shuttingDown = true;
    // Null if listen() was never called.
    if (m_server)
        m_server->close();
    m_log.event(QStringLiteral("stopping: finishing the calls in flight"));
    for (const auto &t : m_threads)
        t->drain();
}

void Listener::threadDrained()
{
    // Relies on each thread emitting drained() only once; a repeat would end the count while
    // another thread still had calls in flight.
    if (++m_drainedThreads == int(m_threads.size()))
        Q_EMIT drained();
}

// Blocks until each thread has ended, one after the other. A second call, as from the destructor,
// finds them stopped and does nothing.
void Listener::stopThreads()
{
    for (const auto &t : m_threads)
        t->stop();
}

} // namespace server
