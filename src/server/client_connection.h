#pragma once
// One client's socket. Splits the byte stream into calls and hands them on one at a time,
// so that a client's calls run in the order sent; the reply of one goes out before the next
// starts. A frame that breaks the framing is answered and the connection closed; a call
// that is refused leaves it open.

#include "wire/codec.h"
#include "wire/message.h"

#include <QObject>
#include <QTimer>

#include <functional>

class QTcpSocket;

namespace server {

class ClientConnection : public QObject {
    Q_OBJECT
public:
    using Submit = std::function<void(quint64 connection, wire::Call call)>;

    // Takes ownership of socket.
    ClientConnection(quint64 id, QTcpSocket *socket, qsizetype maxFrameSize, int readTimeout, Submit submit,
                     QObject *parent = nullptr);

    // Reads what the client sent so far; call once the owner can take the connection's calls.
    void start();

    quint64 id() const { return m_id; }
    bool busy() const { return m_busy; }

    void deliver(const QByteArray &frame);  // the framed reply of the call in flight
    void drain();  // takes no further calls; closes once the call in flight is answered

Q_SIGNALS:
    void closed(quint64 id);

private:
    void processInput();
    void answerAndClose(const QString &message);
    void sendError(qint64 id, const char *code, const QString &message);
    void close();
    void finish();

    quint64 m_id;
    QTcpSocket *m_socket;
    wire::FrameReader m_reader;
    QTimer m_readTimer;
    Submit m_submit;
    bool m_busy = false;
    bool m_submitting = false;
    bool m_draining = false;
    bool m_closing = false;
    bool m_finished = false;
};

} // namespace server
