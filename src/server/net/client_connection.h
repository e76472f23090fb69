#pragma once
// One client's connection. Splits the byte stream into calls and hands them on one at a time,
// so that a client's calls run in the order sent; the reply of one goes out before the next
// starts. A frame that breaks the framing is answered and the connection closed; a call
// that is refused leaves it open.
//
// Every call taken is answered before the connection closes: a client that shuts down its
// sending side right after its last call (as short clients do) still reads the reply, and
// the connection closes only once every reply has been handed to the kernel.
//
// Until the peer has shown a valid session its frames are small (a login fits) and it may
// sit idle only briefly; a bigger frame is read only once the session token at its head
// checks out, so no body is buffered or decoded for a peer that has not logged in. A frame
// must be complete within the frame deadline, however slowly its bytes trickle in.

#include "wire/codec.h"
#include "wire/message.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

class QSocketNotifier;
class QSslSocket;

namespace server {

struct Settings;

class ClientConnection : public QObject {
    Q_OBJECT
public:
    using Submit = std::function<void(quint64 connection, wire::Call call, qsizetype frameSize)>;
    struct Hooks {
        Submit submit;
        std::function<bool(const QString &token)> sessionValid;
        std::shared_ptr<void> slot; // the connection's place under the connection caps
    };

    // Plain TCP over a connected descriptor, which it owns from now on.
    ClientConnection(quint64 id, qintptr descriptor, const Settings &settings, Hooks hooks, QObject *parent = nullptr);
    // TLS over a socket whose handshake is done; takes ownership of socket.
    ClientConnection(quint64 id, QSslSocket *socket, const Settings &settings, Hooks hooks, QObject *parent = nullptr);
    ~ClientConnection() override;

    // Reads what the client sent so far; call once the owner can take the connection's calls.
    void start();

    quint64 id() const { return m_id; }
    bool busy() const { return m_busy; }
    const QString &peer() const { return m_peer; } // the peer's address

    // The framed reply of the call in flight; identified: the call showed a valid session.
    void deliver(QByteArray frame, bool identified);
    // A framed part of the reply of the call in flight, sent ahead of it.
    void deliverPart(QByteArray frame);
    void drain(); // takes no further calls; closes once the call in flight is answered

Q_SIGNALS:
    void closed(quint64 id);

private:
    ClientConnection(quint64 id, const Settings &settings, Hooks hooks, QObject *parent);
    void processInput();
    bool admitLargeFrame(); // false when the connection is closing or must wait for bytes
    void waitForInput(qsizetype got);
    bool readInput(qsizetype &got); // adds the bytes read to got; false when the connection broke
    void send(QByteArray bytes);
    void writeOut();
    void readable();
    void endOutput();
    void answerAndClose(const QString &message);
    void sendError(qint64 id, const char *code, const QString &message);
    void close();
    void abort();
    void release();
    void finish();

    quint64 m_id;
    const Settings &m_settings;
    QString m_peer;
    wire::FrameReader m_reader;
    QTimer m_readTimer;
    QTimer m_frameTimer; // the frame deadline
    QTimer m_idleTimer;
    QTimer m_closeTimer; // bounds flushing and waiting for the peer once closing
    Hooks m_hooks;
    bool m_identified = false;

    // plain TCP
    int m_fd = -1;
    QSocketNotifier *m_readNotifier = nullptr; // children of this
    QSocketNotifier *m_writeNotifier = nullptr;
    QByteArray m_out;
    qsizetype m_outSent = 0;
    bool m_outputShut = false;
    bool m_mayHaveInput = true; // false once a read found the kernel's buffer empty

    QSslSocket *m_tls = nullptr; // child of this

    bool m_busy = false;
    bool m_submitting = false;
    bool m_draining = false;
    bool m_peerDone = false; // the peer has sent everything it will send
    bool m_closing = false;
    bool m_finished = false;
};

} // namespace server
