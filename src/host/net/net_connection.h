#pragma once
// The connection of a screen to one remote data module of the application server.
//
// call() opens the connection when needed: open() runs the before-connect handler (which
// usually sets host and port from the session) and connects, over TLS when UseTls is set.
// The call carries the session token of the installed Services and waits for the reply.
// Waiting is synchronous for the caller, but the event loop keeps running without user
// input, so windows repaint and clicks are held back until the reply is in.
//
// A large result may come in parts, each decoded as it arrives; the reply is whole only once
// its last part is in, so a call that fails or drops after some parts loads nothing.
//
// Failures: a connection that cannot be opened, a read timeout, a dropped connection or
// an unreadable answer raise ServerError (code ErrConnection or ErrProtocol) whatever
// ThrowException says; the connection is then closed and the next call reconnects. A call
// the server refuses raises ServerError when ThrowException is true, and otherwise comes
// back as a ServerResult that carries the error (see CheckResultServ). A refused call
// leaves the connection open. A call refused for an expired session is renewed first (call()).

#include "server_result.h"
#include "protocol/method.h"
#include "wire/codec.h"
#include "wire/message.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QEventLoop;
class QSslSocket;

namespace host {

class TNetConnection : public QObject {
    Q_OBJECT
public:
    using BeforeConnect = std::function<void(TNetConnection &)>;

    // Host, port and TLS settings start from the current session.
    explicit TNetConnection(QObject *parent = nullptr);
    ~TNetConnection() override;

    QString serverName() const { return m_serverName; } // e.g. "PLA07600.rdmAprovCardFili"
    void setServerName(const QString &name) { m_serverName = name; }
    QString host() const { return m_host; }
    void setHost(const QString &host) { m_host = host; }
    int port() const { return m_port; }
    void setPort(int port) { m_port = port; }
    bool throwException() const { return m_throwException; }
    void setThrowException(bool on) { m_throwException = on; }
    bool useTls() const { return m_useTls; }
    void setUseTls(bool on) { m_useTls = on; }
    // PEM file of CA certificates trusted besides the system's; empty for none.
    QString caFile() const { return m_caFile; }
    void setCaFile(const QString &path) { m_caFile = path; }
    int connectTimeout() const { return m_connectTimeoutMs; } // milliseconds
    void setConnectTimeout(int ms) { m_connectTimeoutMs = ms; }
    int readTimeout() const { return m_readTimeoutMs; } // milliseconds, for each reply
    void setReadTimeout(int ms) { m_readTimeoutMs = ms; }
    qsizetype maxFrameSize() const { return m_maxFrameSize; }
    void setMaxFrameSize(qsizetype bytes) { m_maxFrameSize = bytes; }

    // The token sent with each call; by default the installed session's. The login
    // service is called with an empty one.
    void setSessionToken(const QString &token) { m_token = token; }

    // Runs at every open(), before connecting; a throw cancels the open.
    void setBeforeConnect(BeforeConnect handler) { m_beforeConnect = std::move(handler); }

    // Throws ServerError when the server cannot be reached.
    void open();
    void close();
    bool connected() const;

    // Invokes method on ServerName with positional arguments. When the server answers that
    // the installed session is gone, the operator is asked for the password (renewSession)
    // and the call is made once more.
    ServerResult call(const QString &method, const wire::ValueList &args = {});
    // The declared method M (protocol/) with its arguments, checked against the declaration
    // when this compiles.
    template <class M, class... Given>
    ServerResult call(Given &&...given)
    {
        return call(protocol::nameOf<M>(), protocol::argumentsOf<M>(std::forward<Given>(given)...));
    }

private:
    // One call and its reply; raises only for the connection's own failures.
    wire::Reply exchange(const QString &method, const wire::ValueList &args);
    enum class Wait { Done, TimedOut, Failed, Gone };
    Wait waitUntil(const std::function<bool()> &done, int timeoutMs);
    void readFrames();
    [[noreturn]] static void fail(const QString &code, const QString &message);
    QString where() const;

    QString m_serverName;
    QString m_host;
    int m_port = 0;
    bool m_throwException = false;
    bool m_useTls = false;
    QString m_caFile;
    int m_connectTimeoutMs = 10000;
    int m_readTimeoutMs = 120000;
    qsizetype m_maxFrameSize = wire::DefaultMaxFrameSize;
    BeforeConnect m_beforeConnect;
    std::optional<QString> m_token;

    QSslSocket *m_socket;         // child; reused for every open
    QEventLoop *m_loop = nullptr; // the wait in progress
    std::unique_ptr<wire::FrameReader> m_reader;
    wire::ReplyJoiner m_parts; // of the reply awaited, when it comes in parts
    qint64 m_nextId = 1;
    qint64 m_waitingId = 0;
    std::optional<wire::Reply> m_reply;
    QString m_streamError;      // why the answer could not be read
    QString m_certificateError; // why the server's certificate was refused, for the operator
    bool m_busy = false;
};

// The before-connect handler of the screens' connections: host and port from the session
// (WebURL, WebPort), read again at every open so that a new login's server is the one used.
void setSessionServer(TNetConnection &net);

} // namespace host
