#pragma once
// A thread with its own event loop and database connection that owns some of the client
// connections. Methods marked quick run right here; those that only read start here within
// the I/O budget and go to the worker pool once it runs out; the others go to the worker
// pool at once, so that they hold up no other client of this thread. Either way a
// connection's calls run one at a time, in the order sent.

#include "server/net/client_connection.h"

#include "wire/message.h"

#include <QHash>
#include <QSet>
#include <QObject>

#include <functional>

#include <memory>
#include <mutex>
#include <vector>

class QSslConfiguration;
class QThread;

namespace server {

class CallLog;
class Dispatcher;
struct Settings;
class StatementInterrupts;
class Storage;
class WorkerPool;

class IoThread : public QObject {
    Q_OBJECT
public:
    // The pools the calls go to by lane: the data calls', the logins' and the logins' with a
    // device token.
    struct Pools {
        WorkerPool &worker;
        WorkerPool &login;
        WorkerPool &deviceLogin;
    };
    IoThread(int index, const Settings &settings, const Dispatcher &dispatcher, const Pools &pools, CallLog &log,
             StatementInterrupts *interrupts = nullptr);
    ~IoThread() override; // stop()

    // From the accepting thread: takes the accepted socket descriptor; with tls set, the
    // client must complete a TLS handshake within the read timeout. slot is the
    // connection's place under the connection caps, held until it closes.
    void adopt(qintptr descriptor, const QSslConfiguration *tls, std::shared_ptr<void> slot);
    // Takes no further calls; emits drained() once every connection has closed.
    void drain();
    // Closes what is left and the database connection on this thread, then ends the thread.
    void stop();

Q_SIGNALS:
    void drained();

private:
    ClientConnection::Hooks hooks(std::shared_ptr<void> slot);
    void serve(ClientConnection *connection);
    void submit(quint64 connection, wire::Call call, qsizetype frameSize);
    // False when the call must go to a worker: no budget, or it ran out (nothing was sent).
    bool runWithinBudget(quint64 connection, const wire::Call &call, const QString &peer);
    void replied(quint64 connection, QByteArray frame, bool identified);
    void takeFinished();
    void connectionClosed(quint64 connection);
    void checkDrained();
    Storage *storage();

    int m_index;
    const Settings &m_settings;
    const Dispatcher &m_dispatcher;
    WorkerPool &m_pool;
    WorkerPool &m_loginPool;
    WorkerPool &m_deviceLoginPool;
    CallLog &m_log;
    StatementInterrupts *m_interrupts;
    std::unique_ptr<QThread> m_thread;
    std::unique_ptr<Storage> m_storage;
    QHash<quint64, ClientConnection *> m_connections; // children of this
    // The methods (module.method) a connection had answered in parts: that connection's later
    // calls of them go to a worker at once (a screen reloads the same large grid), not for a
    // budget's time on this thread first.
    QHash<quint64, QSet<QString>> m_overBudget;
    quint64 m_nextId = 1;
    int m_pooledInFlight = 0;

    // Replies of pooled calls, handed over from the workers: the first of a batch wakes this
    // thread, which takes all that arrived by then.
    struct Finished {
        quint64 connection;
        QByteArray frame;
        bool identified;
        bool part;                // a part of the reply, ahead of it
        QString largeMethod = {}; // module.method of a call answered in parts
    };
    void handOver(Finished finished); // from a worker
    std::mutex m_finishedMutex;
    std::vector<Finished> m_finished;
    bool m_finishedSignalled = false;
    std::vector<Finished> m_batch; // this thread's, kept for its capacity
    bool m_draining = false;
    bool m_drained = false;
};

// Encodes the reply of call; a reply that cannot be encoded becomes a server_error.
// identified: the call showed a valid session (or was a successful login). sendFrame, when
// given, sends parts of a large reply ahead of it (Dispatcher::handle).
QByteArray replyFrame(const Dispatcher &dispatcher, const wire::Call &call, Storage *storage, CallLog &log,
                      const QString &peer, bool &identified,
                      const std::function<void(QByteArray)> &sendFrame = nullptr);

} // namespace server
