/*
 * Blocks the calling thread on one socket: calls go out encoded and framed, and the bytes that
 * come back gather in one frame reader from which replies are taken. A call is a send followed by
 * a wait for the next reply, which may take several frames that a joiner puts together. Bytes read
 * while waiting for something else stay in the reader, so replies come out in the order they
 * arrived. Call ids rise by one with each send, and the waiting side compares them.
 */
#include "test_client.h"

#include <QDeadlineTimer>
#include <QSslConfiguration>

bool TestClient::connectTo(quint16 port, int timeoutMs, const QHostAddress &from)
{
    // The source address must be bound before the connection is opened.
    if (!from.isNull() && !m_socket.bind(from))
        return false;
    m_socket.connectToHost(QHostAddress::LocalHost, port);
    return m_socket.waitForConnected(timeoutMs);
}

bool TestClient::connectTls(quint16 port, const QString &caCertificate, int timeoutMs)
{
    QSslConfiguration config = m_socket.sslConfiguration();
    config.setCaCertificates(QSslCertificate::fromPath(caCertificate));
    m_socket.setSslConfiguration(config);
    // The connection goes to an address while the certificate is checked against the name
    // localhost, so the name has to be set before the handshake starts.
    m_socket.setPeerVerifyName(QStringLiteral("localhost"));
    m_socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    return m_socket.waitForEncrypted(timeoutMs);
}

qint64 TestClient::send(const QString &module, const QString &method, const wire::ValueList &args,
                        const QString &session)
{
    wire::Call c;
    c.version = m_version;
    c.id = m_nextId++;
    c.session = session;
    c.module = module;
    c.method = method;
    c.args = args;
    sendRaw(wire::frame(wire::encodeCall(c)));
    return c.id;
}

void TestClient::sendRaw(const QByteArray &bytes)
{
    m_socket.write(bytes);
    m_socket.flush();
}

std::optional<wire::Reply> TestClient::readReply(int timeoutMs)
{
    // One deadline spans the whole reply: a second part gets what the first left over, not
    // timeoutMs again.
    QDeadlineTimer deadline(timeoutMs);
    wire::ReplyJoiner parts;
    for (;;) {
        std::optional<wire::Reply> r = readFrame(int(qMax<qint64>(1, deadline.remainingTime())));
        // A missing frame ends the wait and drops the parts gathered so far; otherwise add()
        // returns true once *r holds the joined reply.
        if (!r || parts.add(*r, m_lastFrameSize))
            return r;
    }
}

std::optional<wire::Reply> TestClient::readFrame(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    QByteArray body;
    for (;;) {
        // Frames already buffered are handed out before the clock or the socket is looked at, as
        // one read may bring several.
        if (m_reader.next(body)) {
            m_lastFrameSize = body.size();
            return wire::decodeReply(body);
        }
        if (deadline.hasExpired())
            return std::nullopt;
        // The second look at bytesAvailable() matters when the wait fails because the server
        // closed right after sending: those last bytes are still read.
        if (m_socket.bytesAvailable() == 0 && !m_socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))
            && m_socket.bytesAvailable() == 0)
            return std::nullopt;
        m_reader.append(m_socket.readAll());
    }
}

wire::Reply TestClient::call(const QString &module, const QString &method, const wire::ValueList &args,
                             const QString &session)
{
    const qint64 id = send(module, method, args, session);
    const std::optional<wire::Reply> r = readReply();
    if (!r) {
        wire::Reply none;
        none.errorCode = QStringLiteral("transport");
        none.errorMessage = QStringLiteral("no reply");
        return none;
    }
    // The result of the stray reply is kept for inspection, but its error is replaced by a
    // transport one.
    if (r->id != id) {
        wire::Reply wrong = *r;
        wrong.errorCode = QStringLiteral("transport");
        wrong.errorMessage = QStringLiteral("reply to call %1 instead of %2").arg(r->id).arg(id);
        return wrong;
    }
    return *r;
}

QString TestClient::login(const QString &op, const QString &password)
{
    const wire::Reply r = call(QStringLiteral("Session"), QStringLiteral("login"), {op, password});
    // The result must be a list of at least two elements, of which the first is the token.
    if (!r.ok() || r.result.toArray().size() < 2)
        return {};
    return r.result.toArray().at(0).toText();
}

QString TestClient::open(quint16 port, const QString &op, const QString &password)
{
    return connectTo(port) ? login(op, password) : QString();
}

bool TestClient::waitClosed(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // Data that arrives before the close goes to the reader, where a later readFrame() still finds
    // it.
    while (m_socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        if (m_socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            m_reader.append(m_socket.readAll());
    }
    return m_socket.state() != QAbstractSocket::ConnectedState;
}
