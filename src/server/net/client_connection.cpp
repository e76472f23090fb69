#include "server/net/client_connection.h"

#include "server/net/memory.h"
#include "server/settings.h"

#include <QHostAddress>
#include <QSocketNotifier>
#include <QSslSocket>

#include <cerrno>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace server {

namespace {
// while a call runs nothing is read, so a client that floods is held back by TCP
constexpr qsizetype ReadChunk = 1024 * 1024;
// what a read takes in at most before a peer without a session has its frame looked at
constexpr qsizetype PreLoginReadChunk = 64 * 1024;
// enough of a large frame's body to hold the protocol version, the id and the session
constexpr qsizetype SessionPrefix = 512;
} // namespace

ClientConnection::ClientConnection(quint64 id, const Settings &settings, Hooks hooks, QObject *parent)
    : QObject(parent),
      m_id(id),
      m_settings(settings),
      m_reader(settings.preLoginMaxFrameSize),
      m_hooks(std::move(hooks))
{
    m_readTimer.setSingleShot(true);
    m_readTimer.setInterval(settings.readTimeout);
    connect(&m_readTimer, &QTimer::timeout, this, [this] {
        answerAndClose(QStringLiteral("incomplete frame: nothing received for %1 ms").arg(m_readTimer.interval()));
    });
    m_frameTimer.setSingleShot(true);
    m_frameTimer.setInterval(settings.frameDeadline);
    connect(&m_frameTimer, &QTimer::timeout, this, [this] {
        answerAndClose(QStringLiteral("incomplete frame: not complete within %1 ms").arg(m_frameTimer.interval()));
    });
    m_idleTimer.setSingleShot(true);
    connect(&m_idleTimer, &QTimer::timeout, this, &ClientConnection::close); // the host reconnects on its next call
    m_closeTimer.setSingleShot(true);
    m_closeTimer.setInterval(settings.readTimeout);
    connect(&m_closeTimer, &QTimer::timeout, this, &ClientConnection::abort);
}

ClientConnection::ClientConnection(quint64 id, qintptr descriptor, const Settings &settings, Hooks hooks,
                                   QObject *parent)
    : ClientConnection(id, settings, std::move(hooks), parent)
{
    // Our own descriptor rather than a QTcpSocket: that one takes the end of the peer's
    // sending side for the end of the connection and drops the replies still owed.
    m_fd = int(descriptor);
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    const int one = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(m_fd, reinterpret_cast<sockaddr *>(&address), &length) == 0) {
        QHostAddress peer(reinterpret_cast<const sockaddr *>(&address));
        m_peer = peer.toString();
    }
    m_readNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    m_readNotifier->setEnabled(false); // start() reads
    m_writeNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Write, this);
    m_writeNotifier->setEnabled(false);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &ClientConnection::readable);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &ClientConnection::writeOut);
}

ClientConnection::ClientConnection(quint64 id, QSslSocket *socket, const Settings &settings, Hooks hooks,
                                   QObject *parent)
    : ClientConnection(id, settings, std::move(hooks), parent)
{
    m_tls = socket;
    m_peer = socket->peerAddress().toString();
    m_tls->setParent(this);
    m_tls->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_tls->setReadBufferSize(ReadChunk);
    connect(m_tls, &QSslSocket::readyRead, this, &ClientConnection::processInput);
    connect(m_tls, &QSslSocket::disconnected, this, &ClientConnection::close);
    connect(m_tls, &QSslSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        if (e != QAbstractSocket::RemoteHostClosedError)
            close();
    });
}

ClientConnection::~ClientConnection() { release(); }

void ClientConnection::start()
{
    processInput(); // what arrived before the connection was handed over
}

void ClientConnection::processInput()
{
    while (!m_busy && !m_draining && !m_closing) {
        wire::Call call;
        qsizetype frameSize = 0;
        try {
            QByteArray body;
            if (!admitLargeFrame())
                return;
            if (!m_reader.next(body)) {
                qsizetype got = 0;
                if (!readInput(got))
                    return;
                if (!admitLargeFrame())
                    return;
                if (!m_reader.next(body)) {
                    waitForInput(got);
                    return;
                }
            }
            frameSize = body.size();
            try {
                call = wire::decodeCall(body);
            } catch (const wire::WireError &e) {
                // the frame boundary is intact, so the next call can still be read
                sendError(0, wire::ErrBadRequest, QStringLiteral("malformed call: %1").arg(e.message()));
                body.clear();
                releaseFreedMemory(frameSize);
                continue;
            }
        } catch (const wire::WireError &e) {
            answerAndClose(QStringLiteral("malformed frame: %1").arg(e.message()));
            return;
        }
        m_busy = true;
        m_readTimer.stop();
        m_frameTimer.stop();
        m_idleTimer.stop();
        // the reply may come back within m_submit; this loop then reads the next call
        m_submitting = true;
        m_hooks.submit(m_id, std::move(call), frameSize);
        m_submitting = false;
        // No event is handled while a quick call runs, so only a call still running
        // elsewhere needs the notifier off.
        if (m_busy && m_readNotifier)
            m_readNotifier->setEnabled(false);
    }
}

bool ClientConnection::admitLargeFrame()
{
    const qint64 length = m_reader.declaredLength();
    if (m_identified || length <= m_reader.maxFrameSize())
        return true; // next() refuses what is above the limit
    if (length > m_settings.maxFrameSize) {
        answerAndClose(QStringLiteral("malformed frame: a frame declares %1 bytes, above the limit of %2 bytes")
                           .arg(length)
                           .arg(m_settings.maxFrameSize));
        return false;
    }
    const QByteArray prefix = m_reader.bodyPrefix(SessionPrefix);
    if (prefix.size() < qMin<qint64>(length, SessionPrefix)) {
        if (m_peerDone) {
            close();
            return false;
        }
        return true; // the caller reads on, at most PreLoginReadChunk at a time
    }
    const QString token = wire::peekSession(prefix);
    if (token.isEmpty() || !m_hooks.sessionValid(token)) {
        sendError(
            0, wire::ErrNoSession,
            QStringLiteral("Sessão inválida ou expirada: entre novamente (uma chamada de %1 bytes exige uma sessão).")
                .arg(length));
        close();
        return false;
    }
    m_identified = true;
    m_reader.setMaxFrameSize(m_settings.maxFrameSize);
    return true;
}

void ClientConnection::waitForInput(qsizetype got)
{
    if (m_peerDone) {
        close(); // a partial frame can no longer be completed
        return;
    }
    if (m_reader.buffered() == 0) {
        m_readTimer.stop();
        m_frameTimer.stop();
        m_idleTimer.start(m_identified ? m_settings.idleTimeout : m_settings.preLoginIdleTimeout);
    } else {
        m_idleTimer.stop();
        if (got > 0 || !m_readTimer.isActive())
            m_readTimer.start();
        if (!m_frameTimer.isActive())
            m_frameTimer.start();
    }
    if (m_readNotifier)
        m_readNotifier->setEnabled(true);
}

bool ClientConnection::readInput(qsizetype &got)
{
    if (m_tls) {
        if (m_tls->bytesAvailable() > 0) {
            // what QSslSocket buffered is bounded by its read buffer size
            const QByteArray bytes = m_tls->readAll();
            got = bytes.size();
            m_reader.append(bytes, false);
        }
        return true;
    }
    // After a short read the kernel had nothing more; the notifier tells when there is.
    // That saves a system call per call in a request-reply exchange.
    if (!m_mayHaveInput)
        return true;
    char buffer[64 * 1024];
    const qsizetype chunk = m_identified ? ReadChunk : PreLoginReadChunk;
    while (!m_peerDone && got < chunk) {
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            m_reader.append(QByteArray::fromRawData(buffer, qsizetype(n)), false);
            got += n;
            if (size_t(n) < sizeof buffer) {
                m_mayHaveInput = false;
                break;
            }
        } else if (n == 0) {
            // only the peer's sending side has ended: its replies are still owed
            m_peerDone = true;
            m_readNotifier->setEnabled(false);
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            m_mayHaveInput = false;
            break;
        } else if (errno != EINTR) {
            abort(); // reset: nobody is left to answer
            return false;
        }
    }
    return true;
}

void ClientConnection::deliver(QByteArray frame, bool identified)
{
    m_busy = false;
    if (identified && !m_identified) {
        m_identified = true;
        m_reader.setMaxFrameSize(m_settings.maxFrameSize);
    }
    if (m_closing)
        return;
    send(std::move(frame));
    if (m_closing)
        return;
    if (m_draining) {
        close();
        return;
    }
    if (!m_submitting)
        processInput();
}

void ClientConnection::deliverPart(QByteArray frame)
{
    if (!m_closing)
        send(std::move(frame));
}

void ClientConnection::drain()
{
    m_draining = true;
    m_readTimer.stop();
    m_frameTimer.stop();
    m_idleTimer.stop();
    if (m_readNotifier)
        m_readNotifier->setEnabled(false);
    if (!m_busy)
        close();
}

void ClientConnection::send(QByteArray bytes)
{
    if (m_tls) {
        m_tls->write(bytes);
        m_tls->flush(); // now, not on the event loop's next round
        return;
    }
    if (m_out.isEmpty())
        m_out = std::move(bytes); // the only copy, so that it is freed once sent
    else
        m_out.append(bytes);
    writeOut();
}

void ClientConnection::writeOut()
{
    while (m_outSent < m_out.size()) {
        const ssize_t n = ::send(m_fd, m_out.constData() + m_outSent, size_t(m_out.size() - m_outSent), MSG_NOSIGNAL);
        if (n > 0) {
            m_outSent += n;
            if (m_closing)
                m_closeTimer.start(); // progress: a slow reader is not a stuck one
        } else if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
            m_writeNotifier->setEnabled(true);
            return;
        } else if (errno != EINTR) {
            abort(); // the peer is gone
            return;
        }
    }
    const qsizetype sent = m_out.size();
    m_out.clear();
    m_outSent = 0;
    // every arena, now that a large reply's own buffer is freed too (it was moved here, not copied)
    releaseFreedMemory(sent);
    m_writeNotifier->setEnabled(false);
    if (m_closing)
        endOutput();
}

void ClientConnection::readable()
{
    if (!m_outputShut) {
        m_mayHaveInput = true;
        processInput();
        return;
    }
    // everything is sent; waiting only for the peer to close, what it still sends is dropped
    char buffer[16 * 1024];
    for (;;) {
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n > 0 || (n < 0 && errno == EINTR))
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        break;
    }
    abort();
}

void ClientConnection::endOutput()
{
    if (m_outputShut)
        return;
    m_outputShut = true;
    if (m_peerDone) {
        release(); // nothing unread is left, so the close is a clean one
        finish();
        return;
    }
    // Closing now, with the peer's bytes unread, would make the kernel answer with a reset,
    // which can destroy the replies before the peer reads them. End our side and wait for
    // the peer to end its own.
    ::shutdown(m_fd, SHUT_WR);
    m_readNotifier->setEnabled(true);
    m_closeTimer.start();
}

void ClientConnection::sendError(qint64 id, const char *code, const QString &message)
{
    wire::Reply reply;
    reply.id = id;
    reply.errorCode = QString::fromLatin1(code);
    reply.errorMessage = message;
    send(wire::frame(wire::encodeReply(reply)));
}

void ClientConnection::answerAndClose(const QString &message)
{
    if (m_closing)
        return;
    sendError(0, wire::ErrBadRequest, message);
    close();
}

void ClientConnection::close()
{
    if (m_closing)
        return;
    m_closing = true;
    m_readTimer.stop();
    m_frameTimer.stop();
    m_idleTimer.stop();
    m_closeTimer.start();
    if (m_tls) {
        // disconnectFromHost sends what is still buffered before closing
        connect(m_tls, &QSslSocket::disconnected, this, &ClientConnection::finish);
        if (m_tls->state() != QAbstractSocket::UnconnectedState)
            m_tls->disconnectFromHost();
        if (m_tls->state() == QAbstractSocket::UnconnectedState)
            finish();
        return;
    }
    m_readNotifier->setEnabled(false);
    writeOut();
}

void ClientConnection::abort()
{
    m_closing = true;
    m_readTimer.stop();
    m_frameTimer.stop();
    m_idleTimer.stop();
    m_closeTimer.stop();
    m_out.clear();
    m_outSent = 0;
    if (m_tls)
        m_tls->abort();
    release();
    finish();
}

void ClientConnection::release()
{
    if (m_fd < 0)
        return;
    // the notifiers go with this object; disabled, they no longer watch the descriptor
    m_readNotifier->setEnabled(false);
    m_writeNotifier->setEnabled(false);
    ::close(m_fd);
    m_fd = -1;
}

void ClientConnection::finish()
{
    m_closeTimer.stop();
    if (m_finished)
        return;
    m_finished = true;
    Q_EMIT closed(m_id);
}

} // namespace server
