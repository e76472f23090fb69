/*
 * Carries calls to a server module over one socket, plain or TLS, and makes the asynchronous
 * exchange look synchronous. call() goes through exchange(), which opens the connection if needed,
 * writes one framed call and sits in waitUntil() until readFrames() has put the matching reply in
 * m_reply. The two sides meet only in members: m_waitingId says which reply is wanted, m_parts
 * gathers its pieces and m_streamError reports unreadable bytes. Because events run during a wait,
 * this object can be destroyed in the middle of it, so code after a wait checks for Wait::Gone
 * before touching any member.
 */
#include "net_connection.h"

#include "login.h"

#include "host/context/services.h"

#include <QEventLoop>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>
#include <QTimer>

namespace host {

namespace {
// Shows at most three significant digits: 10000 ms reads "10" and 1500 ms reads "1.5".
QString secondsText(int ms) { return QString::number(ms / 1000.0, 'g', 3); }

// What went wrong with the socket, in the screens' language, then the system's own words.
QString socketFailure(const QAbstractSocket &socket)
{
    QString what;
    switch (socket.error()) {
    case QAbstractSocket::ConnectionRefusedError: what = QStringLiteral("o servidor recusou a conexão"); break;
    case QAbstractSocket::RemoteHostClosedError: what = QStringLiteral("o servidor fechou a conexão"); break;
    case QAbstractSocket::HostNotFoundError: what = QStringLiteral("servidor não encontrado"); break;
    case QAbstractSocket::SocketTimeoutError: what = QStringLiteral("tempo esgotado"); break;
    case QAbstractSocket::NetworkError: what = QStringLiteral("falha na rede"); break;
    case QAbstractSocket::SslHandshakeFailedError:
        what = QStringLiteral("a conexão segura (TLS) não pôde ser estabelecida");
        break;
    case QAbstractSocket::UnknownSocketError: return QStringLiteral("a conexão foi fechada");
    default: what = QStringLiteral("falha de comunicação"); break;
    }
    return QStringLiteral("%1 (%2)").arg(what, socket.errorString());
}

// Why the server's certificate was refused, in the operator's words, then the system's.
QString certificateFailure(const QList<QSslError> &errors, const QString &host)
{
    // Several errors can map to one phrase, as in an untrusted chain, so the phrases are kept
    // unique while detail keeps the system's text for each error.
    QStringList what, detail;
    const auto say = [&what](const QString &text) {
        if (!what.contains(text))
            what << text;
    };
    for (const QSslError &e : errors) {
        switch (e.error()) {
        case QSslError::HostNameMismatch:
            say(QStringLiteral("o certificado do servidor não vale para o nome %1").arg(host));
            break;
        case QSslError::CertificateExpired: say(QStringLiteral("o certificado do servidor expirou")); break;
        case QSslError::CertificateNotYetValid: say(QStringLiteral("o certificado do servidor ainda não vale")); break;
        case QSslError::SelfSignedCertificate:
        case QSslError::SelfSignedCertificateInChain:
        case QSslError::UnableToGetLocalIssuerCertificate:
        case QSslError::UnableToGetIssuerCertificate:
        case QSslError::UnableToVerifyFirstCertificate:
        case QSslError::CertificateUntrusted:
            say(QStringLiteral("o certificado do servidor não foi emitido por uma autoridade confiável"));
            break;
        default: say(QStringLiteral("o certificado do servidor foi recusado")); break;
        }
        detail << e.errorString();
    }
    return QStringLiteral("conexão segura recusada: %1 (%2)")
        .arg(what.join(QStringLiteral("; ")), detail.join(QStringLiteral("; ")));
}
} // namespace

TNetConnection::TNetConnection(QObject *parent) : QObject(parent), m_socket(new QSslSocket(this))
{
    // Copied once, at construction. A later change of session reaches this connection only through
    // the setters or a before-connect handler.
    const Session &s = currentSession();
    m_host = s.webUrl;
    m_port = s.webPort;
    m_useTls = s.webTls;
    m_caFile = s.webCaFile;
    connect(m_socket, &QSslSocket::readyRead, this, &TNetConnection::readFrames);
    // Only records the reason. The errors are not ignored on the socket, so the handshake still
    // fails and open() reports this text.
    connect(m_socket, &QSslSocket::sslErrors, this,
            [this](const QList<QSslError> &errors) { m_certificateError = certificateFailure(errors, m_host); });
}

TNetConnection::~TNetConnection()
{
    // The socket dies with us; nothing may reach this object from its last signals.
    QObject::disconnect(m_socket, nullptr, nullptr, nullptr);
    // Ends the wait in progress; waitUntil() then finds its QPointer null and returns Wait::Gone.
    if (m_loop)
        m_loop->quit();
}

QString TNetConnection::where() const { return QStringLiteral("%1:%2").arg(m_host).arg(m_port); }

void TNetConnection::fail(const QString &code, const QString &message) { throw ServerError(code, message); }

bool TNetConnection::connected() const
{
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        return false;
    // A TLS socket is in ConnectedState before its handshake is over, so it counts as connected
    // only once it is encrypted. Otherwise open() would return too early.
    return m_socket->mode() == QSslSocket::UnencryptedMode || m_socket->isEncrypted();
}

void TNetConnection::open()
{
    if (connected())
        return;
    // Runs before the host and port are checked, because the handler may be what sets them.
    if (m_beforeConnect)
        m_beforeConnect(*this);
    if (m_host.trimmed().isEmpty())
        fail(ErrConnection, QStringLiteral("Servidor de aplicação não informado."));
    if (m_port <= 0 || m_port > 65535)
        fail(ErrConnection, QStringLiteral("Porta do servidor de aplicação inválida: %1.").arg(m_port));

    // Drops whatever is left of an earlier connection, then clears the reading state, so that old
    // bytes, parts of frames or error texts cannot be mixed into the new one.
    m_socket->abort();
    m_reader = std::make_unique<wire::FrameReader>(m_maxFrameSize);
    m_reply.reset();
    m_waitingId = 0;
    m_streamError.clear();
    m_certificateError.clear();

    if (m_useTls) {
        if (!QSslSocket::supportsSsl())
            fail(ErrConnection, QStringLiteral("Conexão segura (TLS) não disponível nesta máquina."));
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        if (!m_caFile.isEmpty()) {
            const QList<QSslCertificate> certs = QSslCertificate::fromPath(m_caFile, QSsl::Pem);
            if (certs.isEmpty())
                fail(ErrConnection, QStringLiteral("Nenhum certificado pôde ser lido do arquivo %1.").arg(m_caFile));
            // Adds to the default configuration's authorities instead of replacing them, so
            // servers with a publicly issued certificate still verify.
            conf.addCaCertificates(certs);
        }
        conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
        m_socket->setSslConfiguration(conf);
        m_socket->connectToHostEncrypted(m_host, quint16(m_port));
    } else {
        m_socket->connectToHost(m_host, quint16(m_port));
    }

    // Taken before the wait, since m_host and m_port cannot be read once the object is gone.
    const QString target = where();
    const Wait w = waitUntil([this] { return connected(); }, m_connectTimeoutMs);
    if (w == Wait::Gone)
        fail(ErrConnection, QStringLiteral("A conexão com o servidor %1 foi descartada.").arg(target));
    if (w != Wait::Done) {
        // The reason has to be read before abort() below changes the socket. A refused certificate
        // goes ahead of the socket's error, which would only say that the handshake failed.
        const QString why = w == Wait::TimedOut
            ? QStringLiteral("tempo esgotado após %1 s").arg(secondsText(m_connectTimeoutMs))
            : !m_certificateError.isEmpty() ? m_certificateError
                                            : socketFailure(*m_socket);
        m_socket->abort();
        fail(ErrConnection, QStringLiteral("Não foi possível conectar ao servidor %1: %2").arg(target, why));
    }
}

void TNetConnection::close()
{
    m_socket->abort();
    m_reader.reset();
    m_parts.clear();
}

// Runs a nested event loop until done() holds, the stream or socket fails, or the time is up.
// After Wait::Gone the caller may use only its own locals and static functions.
TNetConnection::Wait TNetConnection::waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    if (done())
        return Wait::Done;

    QPointer<TNetConnection> self(this);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    bool timedOut = false;

    // Runs after each socket signal. readFrames() was connected to readyRead in the constructor,
    // so it goes first, and a reply that has just arrived is already in m_reply when done() looks.
    const auto check = [&] {
        if (done() || !m_streamError.isEmpty() || m_socket->state() == QAbstractSocket::UnconnectedState)
            loop.quit();
    };
    // &loop as context: these connections end with this wait.
    connect(m_socket, &QSslSocket::readyRead, &loop, check);
    connect(m_socket, &QSslSocket::connected, &loop, check);
    connect(m_socket, &QSslSocket::encrypted, &loop, check);
    connect(m_socket, &QSslSocket::disconnected, &loop, check);
    connect(m_socket, &QSslSocket::errorOccurred, &loop, check);
    connect(&timer, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });

    // The previous loop is put back afterwards, so m_loop again points to the outer wait if this
    // one ran inside it.
    QEventLoop *outer = m_loop;
    m_loop = &loop;
    timer.start(timeoutMs);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!self)
        return Wait::Gone;
    m_loop = outer;

    // Asked again before looking at timedOut, so a reply that came in just as the timer fired
    // still counts.
    if (done())
        return Wait::Done;
    return timedOut ? Wait::TimedOut : Wait::Failed;
}

void TNetConnection::readFrames()
{
    // The socket is emptied even when the bytes will be dropped for want of a reader or after a
    // stream error.
    const QByteArray bytes = m_socket->readAll();
    if (!m_reader || !m_streamError.isEmpty())
        return;
    try {
        m_reader->append(bytes);
        QByteArray body;
        // One readyRead may bring several frames or only a piece of one; the reader holds an
        // incomplete frame until more bytes are appended.
        while (m_reader->next(body)) {
            wire::Reply r = wire::decodeReply(body, true); // packets straight into columns
            // A reply to a call that timed out earlier is stale; the server may also answer
            // a call it could not read at all with id 0.
            const bool mine = m_waitingId != 0 && (r.id == m_waitingId || (r.id == 0 && !r.ok()));
            // Holds only when the reply is complete. Clearing m_waitingId then makes any further
            // frame in the same batch count as not ours.
            if (mine && m_parts.add(r, body.size())) {
                m_reply = std::move(r);
                m_waitingId = 0;
            }
        }
    } catch (const wire::WireError &e) {
        // Set before abort(), whose signals wake the waiting loop; exchange() then finds the
        // reason and reports a protocol error instead of a dropped connection.
        m_streamError = e.message();
        m_socket->abort();
    }
}

ServerResult TNetConnection::call(const QString &method, const wire::ValueList &args)
{
    // At most one renewal per call: a second reply that again reports no session goes back to the
    // caller as an error. The same happens to the first reply when the operator gives up the
    // prompt.
    wire::Reply reply = exchange(method, args);
    // A session that expired on the server is renewed with the operator's password, and
    // the call made once more; a connection with a token of its own has nothing to renew.
    if (!reply.ok() && reply.errorCode == QLatin1String(wire::ErrNoSession) && !m_token) {
        close();
        try {
            if (renewSession())
                reply = exchange(method, args);
        } catch (const ServerError &refused) {
            if (refused.code() == QLatin1String(ErrConnection) || refused.code() == QLatin1String(ErrProtocol))
                throw;
            // the new login refused (a wrong password): the call fails with its reason
            reply.errorCode = refused.code();
            reply.errorMessage = refused.message();
        }
    }
    if (reply.ok())
        return ServerResult(std::move(reply.result));
    // the server's own text is English and says nothing the operator can act on
    if (reply.errorCode == QLatin1String(wire::ErrUnknownMethod))
        reply.errorMessage = QStringLiteral("O servidor de aplicação não tem a função %1.%2 que este programa usa: ele "
                                            "é de uma versão mais antiga. Peça ao administrador que o atualize.")
                                 .arg(m_serverName, method);
    // a server of an older protocol refuses the call's version, in its own English
    if (reply.errorCode == QLatin1String(wire::ErrBadRequest)
        && reply.errorMessage.contains(QLatin1String("speaks protocol version")))
        reply.errorMessage = QStringLiteral("O servidor de aplicação não entende a versão %1 do protocolo que este "
                                            "programa fala: ele é de uma versão mais antiga. Peça ao administrador que "
                                            "o atualize.")
                                 .arg(wire::ProtocolVersion);
    if (m_throwException)
        fail(reply.errorCode, reply.errorMessage);
    return ServerResult::failure(reply.errorCode, reply.errorMessage);
}

wire::Reply TNetConnection::exchange(const QString &method, const wire::ValueList &args)
{
    // The waiting loop still delivers timers and other events, so code run from them could call
    // again on this connection. m_reply, m_parts and m_waitingId have room for one call only.
    if (m_busy)
        fail(ErrBusy, QStringLiteral("Já existe uma chamada em andamento com o servidor. Aguarde a resposta."));
    if (m_serverName.trimmed().isEmpty())
        fail(ErrConnection, QStringLiteral("Módulo do servidor de aplicação não informado."));

    QPointer<TNetConnection> self(this);
    m_busy = true;
    // Clears the flag on every way out, exceptions included, and does so through the QPointer
    // because the object may have been destroyed during the wait.
    struct Busy {
        QPointer<TNetConnection> &c;
        ~Busy()
        {
            if (c)
                c->m_busy = false;
        }
    } busy{self};

    open();

    wire::Call c;
    // Ids start at 1, which leaves 0 free to mean "waiting for nothing" in m_waitingId.
    c.id = m_nextId++;
    // A token set on the connection wins even when it is empty; the installed session's is read at
    // each call, so the retry after a renewal sends the new one.
    c.session = m_token ? *m_token : currentSession().token;
    c.module = m_serverName;
    c.method = method;
    c.args = args;
    const QByteArray bytes = wire::frame(wire::encodeCall(c));

    const QString target = where();
    // The reply state is prepared before the write, so that whatever arrives from then on is
    // matched against this call.
    m_reply.reset();
    m_parts = wire::ReplyJoiner(m_maxFrameSize);
    m_waitingId = c.id;
    if (m_socket->write(bytes) != bytes.size()) {
        const QString why = socketFailure(*m_socket);
        close();
        fail(ErrConnection, QStringLiteral("Falha ao enviar a chamada ao servidor %1: %2").arg(target, why));
    }

    const Wait w = waitUntil([this] { return m_reply.has_value(); }, m_readTimeoutMs);
    switch (w) {
    case Wait::Done: break;
    case Wait::Gone:
        fail(ErrConnection,
             QStringLiteral("A conexão com o servidor %1 foi descartada durante a chamada %2.").arg(target, method));
    // Closing matters here: a late answer would otherwise arrive on the same connection during the
    // next call.
    case Wait::TimedOut:
        close();
        fail(ErrConnection,
             QStringLiteral("O servidor %1 não respondeu à chamada %2 em %3 s.")
                 .arg(target, method, secondsText(m_readTimeoutMs)));
    case Wait::Failed: {
        // All three are read before close(), which aborts the socket and clears m_parts.
        const QString stream = m_streamError;
        const QString why = socketFailure(*m_socket);
        const bool midReply = m_parts.pendingId() != 0;
        close();
        // Looked at first because readFrames() aborts the socket after a stream error, which would
        // otherwise pass for a lost connection.
        if (!stream.isEmpty())
            fail(ErrProtocol, QStringLiteral("Resposta inválida do servidor %1: %2").arg(target, stream));
        if (midReply)
            fail(ErrConnection,
                 QStringLiteral("A conexão com o servidor %1 foi interrompida no meio da resposta à "
                                "chamada %2; nada dela foi carregado: %3")
                     .arg(target, method, why));
        fail(ErrConnection, QStringLiteral("A conexão com o servidor %1 foi interrompida: %2").arg(target, why));
    }
    }

    wire::Reply reply = std::move(*m_reply);
    m_reply.reset();
    return reply;
}

void setSessionServer(TNetConnection &net)
{
    net.setHost(WebURL());
    net.setPort(WebPort());
}

} // namespace host
