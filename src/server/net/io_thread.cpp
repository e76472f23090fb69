/*
 * Serves a share of the client connections on one event loop. A descriptor enters through adopt(),
 * becomes a ClientConnection in serve(), and its calls arrive in submit(), which answers them here
 * or posts them to a pool. Workers never touch a connection: they queue frames through handOver(),
 * and takeFinished() delivers them on this thread, looking each connection up by id because it may
 * be gone by then. The connection tables therefore need no lock. Pool tasks hold a pointer to this
 * object, so none may still be running when it is destroyed.
 */
#include "server/net/io_thread.h"

#include "server/call/call_log.h"
#include "server/net/client_connection.h"
#include "server/call/dispatcher.h"
#include "server/settings.h"
#include "server/storage/storage.h"
#include "server/call/session_store.h"
#include "server/call/worker_pool.h"
#include "server/metrics/metrics.h"
#include "server/net/memory.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <QThread>
#include <QTimer>

#include <unistd.h>

#include <chrono>
#include <optional>
#include <utility>

namespace server {

QByteArray replyFrame(const Dispatcher &dispatcher, const wire::Call &call, Storage *storage, CallLog &log,
                      const QString &peer, bool &identified, const std::function<void(QByteArray)> &sendFrame)
{
    identified = false;
    try {
        const wire::Reply reply = dispatcher.handle(call, storage, peer, sendFrame);
        // Without a token only success identifies the peer, as a login does. With one, any outcome
        // but ErrNoSession does, so a call that fails with ErrServer still counts.
        identified = call.session.isEmpty() ? reply.ok() : reply.errorCode != QLatin1String(wire::ErrNoSession);
        return wire::framedReply(reply);
    } catch (const std::exception &e) {
        // BudgetSpent must get past this handler to reach runWithinBudget(), so it cannot derive
        // from std::exception; otherwise a spent budget would be answered as a server error.
        log.event(QStringLiteral("%1.%2: the reply cannot be encoded: %3")
                      .arg(call.module, call.method, QString::fromUtf8(e.what())));
        wire::Reply failed;
        failed.id = call.id;
        failed.errorCode = QString::fromLatin1(wire::ErrServer);
        failed.errorMessage = QStringLiteral("%1: erro interno do servidor (veja o log do servidor).").arg(call.method);
        return wire::frame(wire::encodeReply(failed));
    }
}

IoThread::IoThread(int index, const Settings &settings, const Dispatcher &dispatcher, const Pools &pools, CallLog &log,
                   StatementInterrupts *interrupts)
    : m_index(index),
      m_settings(settings),
      m_dispatcher(dispatcher),
      m_pool(pools.worker),
      m_loginPool(pools.login),
      m_deviceLoginPool(pools.deviceLogin),
      m_log(log),
      m_interrupts(interrupts),
      m_thread(std::make_unique<QThread>())
{
    m_thread->setObjectName(QStringLiteral("io-%1").arg(index));
    // Needs an object without a parent. From here on, functors queued to this object run on the
    // new thread.
    moveToThread(m_thread.get());
    m_thread->start();
}

IoThread::~IoThread() { stop(); }

void IoThread::adopt(qintptr descriptor, const QSslConfiguration *tls, std::shared_ptr<void> slot)
{
    // Copied on the accepting thread, so that the queued functor does not read the listener's
    // configuration from another one.
    const std::optional<QSslConfiguration> config = tls ? std::optional(*tls) : std::nullopt;
    QMetaObject::invokeMethod(this, [this, descriptor, config, slot = std::move(slot)] {
        // This functor may have been queued behind the one of drain(), which has already told the
        // connections it found; a newcomer would never hear of it.
        if (m_draining) {
            ::close(int(descriptor));
            return;
        }
        if (!config) {
            const quint64 id = m_nextId++;
            serve(new ClientConnection(id, descriptor, m_settings, hooks(slot), this));
            return;
        }
        auto *socket = new QSslSocket(this);
        // A socket that did not take the descriptor will not close it either, hence the close by
        // hand.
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
        // the slot lives in this connection's functor until the socket goes or is served
        connect(socket, &QSslSocket::encrypted, socket, [this, socket, handshake, slot] {
            // Stops the timeout, which would otherwise delete a socket that now belongs to a
            // ClientConnection.
            delete handshake;
            const quint64 id = m_nextId++;
            serve(new ClientConnection(id, socket, m_settings, hooks(slot), this));
        });
        connect(socket, &QSslSocket::sslErrors, socket, [this, socket](const QList<QSslError> &errors) {
            m_log.event(QStringLiteral("TLS handshake with %1 failed: %2")
                            .arg(socket->peerAddress().toString(), errors.value(0).errorString()));
        });
        // Covers a handshake that ends in a disconnect: deleting the socket also drops the slot
        // its functor holds. An encrypted socket is left to the ClientConnection that owns it.
        connect(socket, &QAbstractSocket::disconnected, socket, [socket] {
            if (!socket->isEncrypted())
                socket->deleteLater();
        });
        handshake->start(m_settings.readTimeout);
        socket->startServerEncryption();
    });
}

ClientConnection::Hooks IoThread::hooks(std::shared_ptr<void> slot)
{
    ClientConnection::Hooks h;
    h.submit = [this](quint64 c, wire::Call call, qsizetype frameSize) { submit(c, std::move(call), frameSize); };
    // A storage that cannot be opened or queried counts as no session, so the large frame is not
    // admitted on its account.
    h.sessionValid = [this](const QString &token) {
        Storage *s = storage();
        try {
            return s && SessionStore(*s, m_settings.sessionIdleTimeout).find(token).has_value();
        } catch (const StorageError &e) {
            m_log.event(QString::fromUtf8(e.what()));
            return false;
        }
    };
    h.slot = std::move(slot);
    return h;
}

void IoThread::serve(ClientConnection *connection)
{
    // Entered before start(), which may already submit a call, and submit() finds the connection
    // by its id.
    m_connections.insert(connection->id(), connection);
    connect(connection, &ClientConnection::closed, this, &IoThread::connectionClosed, Qt::QueuedConnection);
    connection->start();
}

// Opens the database connection on first use, on this thread. A failed open is logged and gives
// null, and the next caller tries again.
Storage *IoThread::storage()
{
    if (!m_storage) {
        try {
            m_storage = std::make_unique<Storage>(
                m_settings.database, QStringLiteral("planning-io-%1-%2").arg(quintptr(this), 0, 16).arg(m_index),
                m_interrupts);
        } catch (const StorageError &e) {
            m_log.event(QString::fromUtf8(e.what()));
        }
    }
    return m_storage.get();
}

bool IoThread::runWithinBudget(quint64 connection, const wire::Call &call, const QString &peer)
{
    if (const auto large = m_overBudget.constFind(connection);
        large != m_overBudget.cend() && large->contains(call.module + QLatin1Char('.') + call.method))
        return false;
    // A budget of 0 turns this path off, and every budgeted call goes to a worker.
    Storage *s = m_settings.ioBudget > 0 ? storage() : nullptr;
    if (!s || !s->startBudget(std::chrono::microseconds(m_settings.ioBudget)))
        return false;
    bool identified = false;
    QByteArray frame;
    try {
        // Passes no sendFrame: a part already sent could not be taken back if the budget ran out
        // and a worker started the call over.
        frame = replyFrame(m_dispatcher, call, s, m_log, peer, identified);
    } catch (const BudgetSpent &) {
        s->endBudget();
        return false; // nothing was sent or logged: the worker runs it from the top
    }
    s->endBudget();
    // Dropped here, an unhealthy storage is replaced by a new one at the next storage() call.
    if (!s->healthy())
        m_storage.reset();
    if (ClientConnection *c = m_connections.value(connection))
        c->deliver(frame, identified);
    return true;
}

void IoThread::submit(quint64 connection, wire::Call call, qsizetype frameSize)
{
    ClientConnection *c = m_connections.value(connection);
    // Copied, because the task reads it on a worker when the connection may already be gone.
    const QString peer = c ? c->peer() : QString();
    const Lane lane = m_dispatcher.lane(call);
    if (lane == Lane::Budgeted && runWithinBudget(connection, call, peer))
        return;
    if (lane != Lane::Quick) {
        // Kept aside because call is moved into the task, while the busy reply below still needs
        // them.
        const qint64 id = call.id;
        const QString module = call.module, method = call.method;
        // Touched by this thread only. It goes down once per call, in replied(), not for parts, so
        // drained() waits for calls whose client has already left.
        ++m_pooledInFlight;
        auto task = [this, connection, peer, frameSize, call = std::move(call)](Storage *s) mutable {
            bool identified = false;
            // a part goes out while the rest of the reply is made (only a call with a valid
            // session gets to write one)
            bool large = false;
            const auto sendPart = [this, connection, &large](QByteArray part) {
                large = true;
                handOver({connection, std::move(part), true, true});
            };
            // moved along, so that the socket's buffer holds the only copy
            QByteArray frame = replyFrame(m_dispatcher, call, s, m_log, peer, identified, sendPart);
            // a reply in parts is past any budget: the connection's next such call skips it
            const QString largeMethod = large ? call.module + QLatin1Char('.') + call.method : QString();
            // Frees the call's contents before the trim, which can give back only what is already
            // free.
            call = wire::Call();
            releaseFreedMemory(frameSize);
            // Any parts were queued while replyFrame() ran, so the final frame lands behind them.
            handOver({connection, std::move(frame), identified, false, largeMethod});
        };
        WorkerPool &pool = lane == Lane::Login ? m_loginPool : lane == Lane::DeviceLogin ? m_deviceLoginPool : m_pool;
        if (!pool.post(std::move(task))) {
            // The pool did not take the task, so no replied() will follow: the count is taken back
            // and the client answered from here.
            --m_pooledInFlight;
            wire::Reply busy;
            busy.id = id;
            busy.errorCode = QString::fromLatin1(wire::ErrServer);
            busy.errorMessage = QStringLiteral("%1: servidor ocupado, tente novamente.").arg(method);
            if (lane == Lane::Worker || lane == Lane::Budgeted)
                m_log.call(module, method, QString(), 0, QStringLiteral("busy"), peer);
            else
                m_log.refusedLogin(peer, QString());
            if (Metrics *metrics = m_log.metrics()) {
                metrics->call(module, method, QStringLiteral("busy"), 0);
                if (lane == Lane::Login || lane == Lane::DeviceLogin)
                    metrics->login(Metrics::Login::Busy);
            }
            // Not identified, as nobody looked at the call's session.
            if (c)
                c->deliver(wire::frame(wire::encodeReply(busy)), false);
        }
        return;
    }
    bool identified = false;
    const QByteArray frame = replyFrame(m_dispatcher, call, storage(), m_log, peer, identified);
    if (m_storage && !m_storage->healthy())
        m_storage.reset();
    // Looked up afresh instead of relying on the pointer taken before the call ran.
    if ((c = m_connections.value(connection)))
        c->deliver(frame, identified);
}

void IoThread::handOver(Finished finished)
{
    bool wake = false;
    {
        std::lock_guard lock(m_finishedMutex);
        m_finished.push_back(std::move(finished));
        // Only the push that finds the flag down wakes the thread. If three replies arrive before
        // it runs, the first posts takeFinished() and the other two are just appended.
        wake = !std::exchange(m_finishedSignalled, true);
    }
    if (wake)
        QMetaObject::invokeMethod(this, &IoThread::takeFinished, Qt::QueuedConnection);
}

void IoThread::takeFinished()
{
    {
        std::lock_guard lock(m_finishedMutex);
        // Needs m_batch empty, as the end of this method leaves it; the workers then fill the
        // buffer of the previous batch.
        std::swap(m_batch, m_finished);
        // Lowered under the same lock as the swap, so a reply pushed afterwards posts a new
        // wake-up instead of lying in the queue unnoticed.
        m_finishedSignalled = false;
    }
    for (Finished &f : m_batch) {
        // Noted before the reply is delivered, since that lets the connection's next call start.
        // The check keeps a closed connection from getting an entry that nothing would remove.
        if (!f.largeMethod.isEmpty() && m_connections.contains(f.connection))
            m_overBudget[f.connection].insert(f.largeMethod);
        if (!f.part)
            replied(f.connection, std::move(f.frame), f.identified);
        else if (ClientConnection *c = m_connections.value(f.connection))
            c->deliverPart(std::move(f.frame));
    }
    m_batch.clear();
}

void IoThread::replied(quint64 connection, QByteArray frame, bool identified)
{
    // Counted down even when the connection has gone and the frame is dropped.
    --m_pooledInFlight;
    if (ClientConnection *c = m_connections.value(connection))
        c->deliver(std::move(frame), identified);
    checkDrained();
}

void IoThread::connectionClosed(quint64 connection)
{
    m_overBudget.remove(connection);
    if (ClientConnection *c = m_connections.take(connection))
        c->deleteLater();
    checkDrained();
}

void IoThread::drain()
{
    QMetaObject::invokeMethod(this, [this] {
        m_draining = true;
        // A copy, so that the loop does not depend on the hash staying unchanged.
        const QList<ClientConnection *> connections = m_connections.values();
        for (ClientConnection *c : connections)
            c->drain();
        // With no connections and no pooled calls, no later event would report the thread as
        // drained.
        checkDrained();
    });
}

void IoThread::checkDrained()
{
    // Both must be zero: a connection can close while a worker still runs its call. m_drained
    // keeps the signal to one emission.
    if (m_draining && !m_drained && m_pooledInFlight == 0 && m_connections.isEmpty()) {
        m_drained = true;
        Q_EMIT drained();
    }
}

void IoThread::stop()
{
    // Lets the destructor call this again after an explicit stop().
    if (!m_thread->isRunning())
        return;
    // Waits for the functor to finish, so calling stop() from this very thread would deadlock.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Deleted here because their timers, notifiers and sockets belong to this thread.
            qDeleteAll(m_connections);
            m_connections.clear();
            m_storage.reset(); // closed on the thread that opened it
            // Only the object's current thread may move it away; detached, it can be destroyed by
            // the caller after the thread has ended.
            moveToThread(nullptr);
            m_thread->quit();
        },
        Qt::BlockingQueuedConnection);
    m_thread->wait();
}

} // namespace server
