/*
 * Turns the bytes of one socket into calls, passes each to the submit callback and writes back its
 * reply. processInput does the reading: it runs on new input, on start and after a reply, and
 * pauses while a call is in flight. The owner has to answer a submitted call through deliver, or
 * reading does not resume. Closing goes through close, which lets buffered output leave first, and
 * ends in finish, which emits closed once.
 */
#include "client_connection.h"

#include <QTcpSocket>

namespace server {

ClientConnection::ClientConnection(quint64 id, QTcpSocket *socket, qsizetype maxFrameSize, int readTimeout,
                                   Submit submit, QObject *parent)
    : QObject(parent), m_id(id), m_socket(socket), m_reader(maxFrameSize), m_submit(std::move(submit))
{
    m_socket->setParent(this);
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // while a call runs nothing is read, so a client that floods is held back by TCP
    m_socket->setReadBufferSize(1024 * 1024);
    m_readTimer.setSingleShot(true);
    m_readTimer.setInterval(readTimeout);
    connect(&m_readTimer, &QTimer::timeout, this,
            [this] { answerAndClose(QStringLiteral("incomplete frame: nothing received for %1 ms").arg(m_readTimer.interval())); });
    connect(m_socket, &QTcpSocket::readyRead, this, &ClientConnection::processInput);
    connect(m_socket, &QTcpSocket::disconnected, this, &ClientConnection::close);
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        // A remote close is left to the disconnected signal, which follows it.
        if (e != QAbstractSocket::RemoteHostClosedError)
            close();
    });
}

void ClientConnection::start()
{
    processInput();  // what arrived before the connection was handed over
}

void ClientConnection::processInput()
{
    while (!m_busy && !m_draining && !m_closing) {
        try {
            if (m_socket->bytesAvailable() > 0) {
                m_reader.append(m_socket->readAll());
                // Restarted at each arrival, so the timeout measures silence within a frame, not
                // the frame's total time.
                if (m_reader.buffered() > 0)
                    m_readTimer.start();
            }
            QByteArray body;
            if (!m_reader.next(body)) {
                if (m_reader.buffered() == 0)
                    m_readTimer.stop();
                return;
            }
            if (m_reader.buffered() == 0)
                m_readTimer.stop();
            wire::Call call;
            try {
                call = wire::decodeCall(body);
            } catch (const wire::WireError &e) {
                // the frame boundary is intact, so the next call can still be read
                sendError(0, wire::ErrBadRequest, QStringLiteral("malformed call: %1").arg(e.message()));
                continue;
            }
            // Set before m_submit, because deliver may run inside it and clear the flag again.
            m_busy = true;
            m_readTimer.stop();
            // the reply may come back within m_submit; this loop then reads the next call
            m_submitting = true;
            m_submit(m_id, std::move(call));
            m_submitting = false;
        } catch (const wire::WireError &e) {
            answerAndClose(QStringLiteral("malformed frame: %1").arg(e.message()));
            return;
        }
    }
}

void ClientConnection::deliver(const QByteArray &frame)
{
    // Cleared even on a closing connection, where the reply is then dropped.
    m_busy = false;
    if (m_closing)
        return;
    m_socket->write(frame);
    m_socket->flush();  // now, not on the event loop's next round
    if (m_draining) {
        close();
        return;
    }
    // Within m_submit the loop in processInput is still running and goes on by itself; a call here
    // would nest one level deeper for each buffered call.
    if (!m_submitting)
        processInput();
}

void ClientConnection::drain()
{
    m_draining = true;
    m_readTimer.stop();
    if (!m_busy)
        close();
}

void ClientConnection::sendError(qint64 id, const char *code, const QString &message)
{
    wire::Reply reply;
    reply.id = id;
    reply.errorCode = QString::fromLatin1(code);
    reply.errorMessage = message;
    m_socket->write(wire::frame(wire::encodeReply(reply)));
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
    // disconnectFromHost sends what is still buffered before closing
    connect(m_socket, &QTcpSocket::disconnected, this, &ClientConnection::finish);
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->disconnectFromHost();
    // The socket may have been unconnected already, or have become so at once. No further signal
    // needs to come then, so finish is called directly.
    if (m_socket->state() == QAbstractSocket::UnconnectedState)
        finish();
}

void ClientConnection::finish()
{
    // Both the disconnected signal and close itself can lead here.
    if (m_finished)
        return;
    m_finished = true;
    Q_EMIT closed(m_id);
}

} // namespace server
