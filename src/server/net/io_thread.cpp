#include "server/net/io_thread.h"

#include "server/call/call_log.h"
#include "server/net/client_connection.h"
#include "server/call/dispatcher.h"
#include "server/settings.h"
#include "server/storage/storage.h"
#include "server/call/worker_pool.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <QThread>
#include <QTimer>

#include <unistd.h>

#include <optional>

namespace server {

QByteArray replyFrame(const Dispatcher &dispatcher, const wire::Call &call, Storage *storage, CallLog &log)
{
    try {
        return wire::frame(wire::encodeReply(dispatcher.handle(call, storage)));
    } catch (const std::exception &e) {
        log.event(QStringLiteral("%1.%2: the reply cannot be encoded: %3")
                      .arg(call.module, call.method, QString::fromUtf8(e.what())));
        wire::Reply failed;
        failed.id = call.id;
        failed.errorCode = QString::fromLatin1(wire::ErrServer);
        failed.errorMessage = QStringLiteral("%1: erro interno do servidor (veja o log do servidor).").arg(call.method);
        return wire::frame(wire::encodeReply(failed));
    }
}

IoThread::IoThread(int index, const Settings &settings, const Dispatcher &dispatcher, WorkerPool &pool,
                   CallLog &log)
    : m_index(index), m_settings(settings), m_dispatcher(dispatcher), m_pool(pool), m_log(log),
      m_thread(std::make_unique<QThread>())
{
    m_thread->setObjectName(QStringLiteral("io-%1").arg(index));
    moveToThread(m_thread.get());
    m_thread->start();
}

IoThread::~IoThread()
{
    stop();
}

void IoThread::adopt(qintptr descriptor, const QSslConfiguration *tls)
{
    const std::optional<QSslConfiguration> config = tls ? std::optional(*tls) : std::nullopt;
    QMetaObject::invokeMethod(this, [this, descriptor, config] {
        if (m_draining) {
            ::close(int(descriptor));
            return;
        }
        if (!config) {
            const quint64 id = m_nextId++;
            serve(new ClientConnection(id, descriptor, m_settings.maxFrameSize, m_settings.readTimeout, submitter(), this));
            return;
        }
        auto *socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            ::close(int(descriptor));
            delete socket;
            return;
        }
        socket->setSslConfiguration(*config);
        // a client that never finishes the handshake must not hold the descriptor
        auto *handshake = new QTimer(socket);
        handshake->setSingleShot(true);
        connect(handshake, &QTimer::timeout, socket, [this, socket] {
            m_log.event(QStringLiteral("TLS handshake with %1 timed out").arg(socket->peerAddress().toString()));
            socket->deleteLater();
        });
        connect(socket, &QSslSocket::encrypted, this, [this, socket, handshake] {
            delete handshake;
            const quint64 id = m_nextId++;
            serve(new ClientConnection(id, socket, m_settings.maxFrameSize, m_settings.readTimeout, submitter(), this));
        });
        connect(socket, &QSslSocket::sslErrors, socket, [this, socket](const QList<QSslError> &errors) {
            m_log.event(QStringLiteral("TLS handshake with %1 failed: %2")
                            .arg(socket->peerAddress().toString(), errors.value(0).errorString()));
        });
        connect(socket, &QAbstractSocket::disconnected, socket, [socket] {
            if (!socket->isEncrypted())
                socket->deleteLater();
        });
        handshake->start(m_settings.readTimeout);
        socket->startServerEncryption();
    });
}

ClientConnection::Submit IoThread::submitter()
{
    return [this](quint64 c, wire::Call call) { submit(c, std::move(call)); };
}

void IoThread::serve(ClientConnection *connection)
{
    m_connections.insert(connection->id(), connection);
    connect(connection, &ClientConnection::closed, this, &IoThread::connectionClosed, Qt::QueuedConnection);
    connection->start();
}

Storage *IoThread::storage()
{
    if (!m_storage) {
        try {
            m_storage = std::make_unique<Storage>(m_settings.database,
                                                  QStringLiteral("planning-io-%1-%2").arg(quintptr(this), 0, 16).arg(m_index));
        } catch (const StorageError &e) {
            m_log.event(QString::fromUtf8(e.what()));
        }
    }
    return m_storage.get();
}

void IoThread::submit(quint64 connection, wire::Call call)
{
    if (!m_dispatcher.isQuick(call.module, call.method)) {
        ++m_pooledInFlight;
        m_pool.post([this, connection, call = std::move(call)](Storage *s) {
            const QByteArray frame = replyFrame(m_dispatcher, call, s, m_log);
            QMetaObject::invokeMethod(this, [this, connection, frame] { replied(connection, frame); },
                                      Qt::QueuedConnection);
        });
        return;
    }
    const QByteArray frame = replyFrame(m_dispatcher, call, storage(), m_log);
    if (m_storage && !m_storage->healthy())
        m_storage.reset();
    if (ClientConnection *c = m_connections.value(connection))
        c->deliver(frame);
}

void IoThread::replied(quint64 connection, const QByteArray &frame)
{
    --m_pooledInFlight;
    if (ClientConnection *c = m_connections.value(connection))
        c->deliver(frame);
    checkDrained();
}

void IoThread::connectionClosed(quint64 connection)
{
    if (ClientConnection *c = m_connections.take(connection))
        c->deleteLater();
    checkDrained();
}

void IoThread::drain()
{
    QMetaObject::invokeMethod(this, [this] {
        m_draining = true;
        const QList<ClientConnection *> connections = m_connections.values();
        for (ClientConnection *c : connections)
            c->drain();
        checkDrained();
    });
}

void IoThread::checkDrained()
{
    if (m_draining && !m_drained && m_pooledInFlight == 0 && m_connections.isEmpty()) {
        m_drained = true;
        Q_EMIT drained();
    }
}

void IoThread::stop()
{
    if (!m_thread->isRunning())
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            qDeleteAll(m_connections);
            m_connections.clear();
            m_storage.reset();  // closed on the thread that opened it
            moveToThread(nullptr);
            m_thread->quit();
        },
        Qt::BlockingQueuedConnection);
    m_thread->wait();
}

} // namespace server
