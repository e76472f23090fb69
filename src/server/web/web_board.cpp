/*
 * Serves the approval board over HTTPS: login, logout, the pages and their CSV files. The web
 * thread owns the HTTP server, its sockets and the responders, while the handlers that need the
 * database run on a pool. serve copies the request and posts the handler; answer runs it, turns
 * its errors into pages and logs the outcome; the response then returns to the web thread to be
 * written. The page and CSV handlers take the operator from the session cookie, and posted forms
 * must pass formFromThisSite. listen follows construction, and the destructor stops the pool
 * before the server.
 */
#include "server/web/web_board.h"

#include "server/web/http_thread.h"

#include "server/call/call_context.h"
#include "server/call/call_error.h"
#include "server/call/call_log.h"
#include "server/call/worker_pool.h"
#include "server/call/login_throttle.h"
#include "server/call/session_store.h"
#include "server/net/connection_limits.h"
#include "server/net/tls_config.h"
#include "server/settings.h"
#include "server/storage/storage.h"
#include "server/web/board_page.h"
#include "server/web/board_query.h"
#include "server/web/months_page.h"
#include "server/web/months_query.h"

#include "rules/operator_code.h"
#include "wire/message.h"

#include <QElapsedTimer>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <QPointer>
#include <QSqlQuery>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>
#include <QThread>
#include <QUrlQuery>

#include <stdexcept>

#include <unistd.h>

namespace server::web {

namespace {

using Status = QHttpServerResponse::StatusCode;

// Browsers accept a __Host- cookie only with Secure, Path=/ and no Domain, so the three cookie
// builders below must keep to that.
const QString SessionCookie = QStringLiteral("__Host-sessao");
const QString CsrfCookie = QStringLiteral("__Host-csrf");
// the device token of the browser's last login (see DeviceTokens), kept for its lifetime
const QString DeviceCookie = QStringLiteral("__Host-dispositivo");
// addresses with a bucket of their own at once; full buckets are dropped past this
constexpr qsizetype MaxLoginPeers = 4096;
// A larger body is not parsed; answer turns it down with status 413.
constexpr qsizetype MaxFormBytes = 8192;
constexpr qint64 MaxRequestBytes = 64 * 1024; // head and body of one request
constexpr qsizetype MaxCodeLength = 12;
constexpr qsizetype MaxPasswordLength = 1024;
constexpr qsizetype MaxGroupLength = 10;

// The page may load its style sheet and post its forms to itself, nothing else.
void secure(QHttpServerResponse &r)
{
    // No source of scripts and no inline style is allowed, so a page built with either would not
    // have it applied by the browser.
    r.setHeader("Content-Security-Policy",
                "default-src 'none'; style-src 'self'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'");
    r.setHeader("X-Content-Type-Options", "nosniff");
    r.setHeader("X-Frame-Options", "DENY");
    // not no-referrer: the browser would then send "Origin: null" with the login form
    r.setHeader("Referrer-Policy", "same-origin");
    r.setHeader("Cache-Control", "no-store");
}

QHttpServerResponse page(const QByteArray &body, Status status = Status::Ok)
{
    QHttpServerResponse r(QByteArrayLiteral("text/html; charset=utf-8"), body, status);
    secure(r);
    return r;
}

QHttpServerResponse redirect(const QByteArray &location)
{
    // 303 makes the browser fetch the location with GET, also after the POST of a login or logout.
    QHttpServerResponse r(Status::SeeOther);
    r.setHeader("Location", location);
    secure(r);
    return r;
}

QByteArray cookie(const QString &name, const QString &value)
{
    // Without Max-Age the cookie ends with the browser's session.
    return (name + QLatin1Char('=') + value + QStringLiteral("; Secure; HttpOnly; SameSite=Strict; Path=/")).toUtf8();
}

QByteArray lastingCookie(const QString &name, const QString &value, qint64 seconds)
{
    return (name + QLatin1Char('=') + value
            + QStringLiteral("; Max-Age=%1; Secure; HttpOnly; SameSite=Strict; Path=/").arg(seconds))
        .toUtf8();
}

QByteArray expiredCookie(const QString &name)
{
    // Name and path must match those of the cookie to be removed, or the browser keeps it.
    return (name + QStringLiteral("=; Max-Age=0; Secure; HttpOnly; SameSite=Strict; Path=/")).toUtf8();
}

// A token as crypto::newSessionToken makes them: 43 characters of the base64url alphabet.
bool wellFormedToken(const QString &token)
{
    // The callers treat a cookie of another shape as absent, so it reaches neither the session
    // lookup nor a page.
    if (token.size() != 43)
        return false;
    return std::all_of(token.begin(), token.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-'
            || c == u'_';
    });
}

bool sameText(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return false;
    // Differences are gathered over the whole length rather than ending at the first, so the time
    // taken does not tell how much of a token was right.
    char16_t diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= a[i].unicode() ^ b[i].unicode();
    return diff == 0;
}

// A form is accepted only from a page of this server: a token that matches the one in its
// cookie (which another site can neither read nor set), and no Origin or fetch site of
// another site.
bool formFromThisSite(const WebRequest &request)
{
    const QString cookieToken = request.cookies.value(CsrfCookie);
    // The shape is checked first: a missing cookie and a missing field are both empty and would
    // otherwise match.
    if (!wellFormedToken(cookieToken) || !sameText(cookieToken, request.query.value(QStringLiteral("csrf"))))
        return false;
    // Browsers that do not send the header pass; "none" stands for a request the user started
    // directly.
    if (!request.fetchSite.isEmpty() && request.fetchSite != "same-origin" && request.fetchSite != "none")
        return false;
    // Host carries a port other than the default, as Origin does, so the two can be compared as
    // text. A missing Origin is accepted, as the token has matched by now.
    return request.origin.isEmpty() || (!request.host.isEmpty() && request.origin == "https://" + request.host);
}

QMap<QString, QString> parseCookies(const QByteArray &header)
{
    QMap<QString, QString> cookies;
    for (const QByteArray &part : header.split(';')) {
        // Split at the first =, so a value may hold more of them; a part without a name is
        // dropped, and a repeated name keeps the last value.
        const qsizetype eq = part.indexOf('=');
        if (eq > 0)
            cookies.insert(QString::fromUtf8(part.left(eq).trimmed()), QString::fromUtf8(part.mid(eq + 1).trimmed()));
    }
    return cookies;
}

QMap<QString, QString> parseForm(QByteArray encoded)
{
    // A form sends a space as + and a typed plus as %2B, and QUrlQuery leaves + alone. Replacing
    // before decoding keeps the two apart: a+b%2Bc becomes "a b+c".
    encoded.replace('+', "%20");
    QMap<QString, QString> fields;
    for (const auto &[key, value] : QUrlQuery(QString::fromLatin1(encoded)).queryItems(QUrl::FullyDecoded))
        fields.insert(key, value);
    return fields;
}

// The request object is valid during the handler call alone, while the work runs later on another
// thread, so what is needed is copied.
WebRequest copyRequest(const QHttpServerRequest &request)
{
    WebRequest r;
    r.path = request.url().path();
    r.peer = request.remoteAddress().toString();
    r.origin = request.value("Origin");
    r.fetchSite = request.value("Sec-Fetch-Site");
    r.host = request.value("Host");
    r.cookies = parseCookies(request.value("Cookie"));
    if (request.method() == QHttpServerRequest::Method::Post) {
        // A POST takes its fields from the body and not from the address; past the bound query
        // stays empty and answer looks at the flag.
        r.formTooLarge = request.body().size() > MaxFormBytes;
        if (!r.formTooLarge)
            r.query = parseForm(request.body());
    } else {
        for (const auto &[key, value] : request.query().queryItems(QUrl::FullyDecoded))
            r.query.insert(key, value);
    }
    return r;
}

std::optional<SessionStore::Session> sessionOf(Storage &storage, const Settings &settings, const WebRequest &request)
{
    // The result is empty when the cookie is missing or malformed, or when the store finds no
    // session for it; the pages then send the browser to /login.
    const QString token = request.cookies.value(SessionCookie);
    if (!wellFormedToken(token))
        return std::nullopt;
    return SessionStore(storage, settings.sessionIdleTimeout).find(token);
}

// The form's token: the one the browser holds already, or a new one set with the page.
QString csrfToken(const WebRequest &request, bool &isNew)
{
    const QString held = request.cookies.value(CsrfCookie);
    // A token already held is used again, so forms open in other tabs keep matching the cookie.
    isNew = !wellFormedToken(held);
    return isNew ? crypto::newSessionToken() : held;
}

QString operatorName(Storage &storage, const QString &code)
{
    QSqlQuery q = storage.exec(QStringLiteral("SELECT NMOPERADOR FROM OPERADOR WHERE CDOPERADOR = ?"), {code});
    return q.next() ? q.value(0).toString() : QString();
}

// What the board's listener bounds, from the settings.
struct SocketLimits {
    qint64 maxRequest; // bytes of one request, head and body
    int handshakeMs;
    // from the first bytes of a request until it is taken or answered; later bytes do not extend
    // it
    int requestMs;
    // from the handshake or the last write to the first bytes of the next request
    int idleMs;
};

// A connection of the board. Qt HTTP Server buffers a request whole before a handler sees it,
// and keeps a connection open for as long as the peer likes; this socket cuts it when the
// bytes received since the last answer pass maxRequest, when its handshake, a request begun
// or a wait for the next request overruns its time. It holds its place under the caps.
class BoardSocket : public QSslSocket {
public:
    BoardSocket(const SocketLimits &limits, std::shared_ptr<void> slot, QObject *parent)
        : QSslSocket(parent),
          m_limits(limits),
          m_slot(std::move(slot))
    {
        // One timer serves the phases in turn: handshake, idle, request, none while the answer is
        // made, idle again. Starting it replaces the deadline before.
        m_timer.setSingleShot(true);
        m_timer.callOnTimeout(this, [this] { abort(); });
        m_timer.start(m_limits.handshakeMs);
        connect(this, &QSslSocket::encrypted, this, [this] { m_timer.start(m_limits.idleMs); });
        // connected before the HTTP server's own handler, so it runs first and sees only what
        // arrived since that handler last read everything
        connect(this, &QSslSocket::readyRead, this, [this] {
            // Started at a request's first bytes, not at later ones, so a peer that sends a byte
            // now and then gains no time.
            if (m_unanswered == 0)
                m_timer.start(m_limits.requestMs);
            // 40,000 bytes and then 30,000 make 70,000, past the 65,536 of MaxRequestBytes, and
            // the connection is cut.
            m_unanswered += bytesAvailable();
            if (m_unanswered > m_limits.maxRequest)
                abort();
        });
        connect(this, &QSslSocket::sslErrors, this, [this] { abort(); });
        // The place under the caps is given back at the disconnect, without waiting for the object
        // to be deleted.
        connect(this, &QSslSocket::disconnected, this, [this] {
            m_timer.stop();
            m_slot.reset();
        });
    }

    // A request is whole and its answer is being made on another thread: no deadline runs
    // until the answer, so a slow page is never cut, only a slow peer. False when an answer
    // is being made already: the board takes a connection's requests one at a time.
    bool beginAnswer()
    {
        if (m_answering)
            return false;
        m_answering = true;
        m_timer.stop();
        return true;
    }

protected:
    // The first write of an answer ends the request.
    qint64 writeData(const char *data, qint64 length) override
    {
        // Answers given on the web thread without serve, such as the login form, end their request
        // here too. Further writes of one answer merely restart the idle time.
        m_answering = false;
        m_unanswered = 0;
        m_timer.start(m_limits.idleMs);
        return QSslSocket::writeData(data, length);
    }

private:
    const SocketLimits m_limits;
    std::shared_ptr<void> m_slot;
    QTimer m_timer;
    // Bytes received since the last write; 0 means that no request has begun.
    qint64 m_unanswered = 0;
    bool m_answering = false;
};

// Hands the HTTP server TLS sockets within the caps; one over a cap is closed at once, before
// its handshake (the costly part of a connection).
class BoundedTlsServer : public QTcpServer {
public:
    BoundedTlsServer(const QSslConfiguration &tls, const SocketLimits &limits, std::shared_ptr<ConnectionLimits> caps,
                     CallLog &log)
        : m_tls(tls),
          m_limits(limits),
          m_caps(std::move(caps)),
          m_log(log)
    {
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        const QHostAddress peerAddress = peerAddressOf(descriptor);
        const QString peer = peerAddress.toString();
        std::shared_ptr<void> slot = m_caps->acquire(peer);
        // No socket owns the descriptor at this point, so it has to be closed by hand.
        if (!slot) {
            m_log.event(QStringLiteral("web board: refused a connection from %1: connection cap reached")
                            .arg(peer.isEmpty() ? QStringLiteral("-") : peer));
            ::close(int(descriptor));
            return;
        }
        auto *socket = new BoardSocket(m_limits, std::move(slot), this);
        // On failure the delete also releases slot, which the socket has taken over.
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        socket->setReadBufferSize(64 * 1024);
        socket->setSslConfiguration(m_tls);
        socket->startServerEncryption();
        // Handed on before the handshake is done; the BoardSocket's timer covers a peer that does
        // not finish it.
        addPendingConnection(socket);
    }

private:
    QSslConfiguration m_tls;
    SocketLimits m_limits;
    std::shared_ptr<ConnectionLimits> m_caps;
    CallLog &m_log;
};

} // namespace

WebBoard::WebBoard(const Settings &settings, CallLog &log, const DeviceTokens &devices)
    : m_settings(settings),
      m_log(log),
      m_thread(std::make_unique<QThread>()),
      m_context(std::make_unique<QObject>()),
      m_pool(std::make_unique<WorkerPool>(settings.database, settings.webWorkers, log, settings.webMaxConnections,
                                          QStringLiteral("web"))),
      m_devices(devices)
{
    m_thread->setObjectName(QStringLiteral("web"));
    // The context has no work of its own: calls invoked on it run on the web thread. Nothing
    // listens until listen is called.
    m_context->moveToThread(m_thread.get());
    m_thread->start();
}

WebBoard::~WebBoard()
{
    // the requests taken are answered first, then the listener and its connections go
    m_pool->stop();
    // m_http and its sockets belong to the web thread and must be destroyed there. Answers already
    // queued for m_context are delivered before this call, as events for one object keep their
    // order; blocking makes sure it is done before the thread ends.
    QMetaObject::invokeMethod(
        m_context.get(), [this] { m_http.reset(); }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
}

void WebBoard::listen()
{
    // A failure part way through setUp drops m_http on the web thread, before the exception
    // reaches the caller.
    setUpOnThread(
        m_context.get(), QStringLiteral("web board"), [this] { setUp(); }, [this] { m_http.reset(); });
}

void WebBoard::setUp()
{
    using Method = QHttpServerRequest::Method;
    // Created here, on the web thread, because a QObject belongs to the thread that makes it.
    m_http = std::make_unique<QHttpServer>();
    // bind_front fixes this, leaving a callable that takes the storage, the request and the
    // operator code to fill in; serve has it run on a pool thread.
    m_http->route(QStringLiteral("/"), Method::Get, [this](const QHttpServerRequest &r, QHttpServerResponder &&a) {
        serve(QStringLiteral("board"), r, std::move(a), std::bind_front(&WebBoard::board, this));
    });
    m_http->route(QStringLiteral("/log.csv"), Method::Get,
                  [this](const QHttpServerRequest &r, QHttpServerResponder &&a) {
                      serve(QStringLiteral("log.csv"), r, std::move(a), std::bind_front(&WebBoard::logCsv, this));
                  });
    m_http->route(QStringLiteral("/meses"), Method::Get, [this](const QHttpServerRequest &r, QHttpServerResponder &&a) {
        serve(QStringLiteral("months"), r, std::move(a), std::bind_front(&WebBoard::months, this));
    });
    m_http->route(QStringLiteral("/meses.csv"), Method::Get,
                  [this](const QHttpServerRequest &r, QHttpServerResponder &&a) {
                      serve(QStringLiteral("months.csv"), r, std::move(a), std::bind_front(&WebBoard::monthsCsv, this));
                  });
    // Answered on the web thread: the form needs no database, so it appears even while the pool is
    // busy.
    m_http->route(QStringLiteral("/login"), Method::Get, [this](const QHttpServerRequest &r) {
        return loginForm(copyRequest(r), QString(), QString(), int(Status::Ok));
    });
    m_http->route(QStringLiteral("/login"), Method::Post,
                  [this](const QHttpServerRequest &r, QHttpServerResponder &&a) {
                      serve(QStringLiteral("login"), r, std::move(a), std::bind_front(&WebBoard::login, this));
                  });
    m_http->route(QStringLiteral("/logout"), Method::Post,
                  [this](const QHttpServerRequest &r, QHttpServerResponder &&a) {
                      serve(QStringLiteral("logout"), r, std::move(a), std::bind_front(&WebBoard::logout, this));
                  });
    m_http->route(QStringLiteral("/board.css"), Method::Get, [] {
        QHttpServerResponse r(QByteArrayLiteral("text/css; charset=utf-8"), styleSheet());
        secure(r);
        return r;
    });
    m_http->setMissingHandler([](const QHttpServerRequest &, QHttpServerResponder &&responder) {
        page(messagePage(QStringLiteral("Página não encontrada"), QStringLiteral("Esta página não existe.")),
             Status::NotFound)
            .write(std::move(responder));
    });
    const SocketLimits limits{MaxRequestBytes, m_settings.webHandshakeTimeout, m_settings.webRequestDeadline,
                              m_settings.webIdleTimeout};
    auto server = std::make_unique<BoundedTlsServer>(
        tlsConfiguration(m_settings.webCertFile(), m_settings.webKeyFile()), limits,
        std::make_shared<ConnectionLimits>(m_settings.webMaxConnections, m_settings.webMaxConnectionsPerPeer), m_log);
    if (!server->listen(m_settings.webAddress, m_settings.webPort))
        throw std::runtime_error(QStringLiteral("the web board cannot listen on %1:%2: %3")
                                     .arg(m_settings.webAddress.toString())
                                     .arg(m_settings.webPort)
                                     .arg(server->errorString())
                                     .toStdString());
    // Read back from the listener, since a configured port of 0 lets the system choose one.
    m_port = server->serverPort();
    // The listener becomes a child of m_http, and the sockets are children of the listener, so
    // resetting m_http removes them together. release leaves the ownership to that parent.
    server->setParent(m_http.get());
    m_http->bind(server.release());
}

QString WebBoard::url() const
{
    // m_port is set by setUp, so the address holds once listen has returned.
    return QStringLiteral("https://%1:%2/").arg(urlHost(m_settings.webAddress)).arg(m_port);
}

namespace {

// A request taken: its answer, made on a thread of the pool, goes out on the board's thread
// through the connection's responder, unless the connection has gone meanwhile.
struct PendingAnswer {
    // responder is declared before socket and so is initialised first; the socket is asked of the
    // member, as r has been moved from by then.
    explicit PendingAnswer(QHttpServerResponder &&r) : responder(std::move(r)), socket(responder.socket()) {}
    QHttpServerResponder responder;
    // Becomes null when the socket is deleted while the answer is made, which send checks before
    // it writes.
    QPointer<QTcpSocket> socket;
    std::optional<QHttpServerResponse> response;

    void send()
    {
        // Must run on the web thread, where the socket lives, and once: the write uses up the
        // responder.
        if (socket && response)
            response->write(std::move(responder));
    }
};

} // namespace

void WebBoard::serve(const QString &name, const QHttpServerRequest &request, QHttpServerResponder &&responder,
                     Work work)
{
    QElapsedTimer timer;
    timer.start();
    auto *socket = dynamic_cast<BoardSocket *>(responder.socket());
    // Also stops the socket's deadline, which must happen before the work is posted.
    if (socket && !socket->beginAnswer()) {
        // answers must go out in the order of the requests; browsers do not pipeline
        m_log.event(QStringLiteral("web board: closed a connection from %1: a request before the last one's answer")
                        .arg(request.remoteAddress().toString()));
        socket->abort();
        return;
    }
    // Shared, as the responder can only be moved while the job, the queued send and the busy path
    // below all need it.
    auto pending = std::make_shared<PendingAnswer>(std::move(responder));
    WebRequest copied = copyRequest(request);
    // Kept aside because copied is moved into the job before the busy path logs the peer.
    const QString peer = copied.peer;
    const bool posted = m_pool->post([this, name, pending, copied = std::move(copied), work, timer](Storage *storage) {
        pending->response.emplace(answer(name, storage, copied, work, timer));
        // The worker fills response before it queues the send and touches it no more, so no lock
        // is needed.
        QMetaObject::invokeMethod(
            m_context.get(), [pending] { pending->send(); }, Qt::QueuedConnection);
    });
    // The pool did not take the job, so this thread, the web thread, answers at once with 503.
    if (!posted) {
        m_log.call(QStringLiteral("Web"), name, QString(), double(timer.nsecsElapsed()) / 1e6,
                   QStringLiteral("503 (every board thread busy)"), peer);
        pending->response.emplace(
            page(messagePage(QStringLiteral("Servidor ocupado"),
                             QStringLiteral("O painel está ocupado; tente novamente em instantes.")),
                 Status::ServiceUnavailable));
        pending->send();
    }
}

QHttpServerResponse WebBoard::answer(const QString &name, Storage *storage, const WebRequest &request, const Work &work,
                                     const QElapsedTimer &timer)
{
    QString operatorCode;
    QString outcome;
    std::optional<QHttpServerResponse> response;
    const auto unavailable = [] {
        return page(messagePage(QStringLiteral("Servidor indisponível"),
                                QStringLiteral("O banco de dados não respondeu; tente novamente em instantes.")),
                    Status::ServiceUnavailable);
    };
    // What the handler throws as a std::exception becomes a page and a log line, so the job in
    // serve has a response to send in these cases too.
    try {
        if (request.formTooLarge)
            response.emplace(page(messagePage(QStringLiteral("Formulário grande demais"),
                                              QStringLiteral("O formulário enviado é grande demais.")),
                                  Status::PayloadTooLarge));
        else if (!storage) {
            outcome = QStringLiteral(" (no database connection)");
            response.emplace(unavailable());
        } else
            response.emplace(work(*storage, request, operatorCode));
    } catch (const StorageError &e) {
        // The exception's text goes to the log; the browser sees a general message.
        outcome = QStringLiteral(" (%1)").arg(QString::fromUtf8(e.what()));
        response.emplace(unavailable());
    } catch (const std::exception &e) {
        outcome = QStringLiteral(" (%1)").arg(QString::fromUtf8(e.what()));
        response.emplace(page(messagePage(QStringLiteral("Erro no servidor"),
                                          QStringLiteral("O servidor não conseguiu montar esta página.")),
                              Status::InternalServerError));
    }
    // a refused login goes into its peer's line of the minute, so that a flood cannot fill the log
    if (name == QLatin1String("login") && request.query.contains(QStringLiteral("senha"))
        && response->statusCode() != Status::SeeOther && outcome.isEmpty())
        m_log.refusedLogin(request.peer, rules::operatorCode(request.query.value(QStringLiteral("operador"))));
    else
        m_log.call(QStringLiteral("Web"), name, operatorCode, double(timer.nsecsElapsed()) / 1e6,
                   QString::number(int(response->statusCode())) + outcome, request.peer);
    return std::move(*response);
}

QHttpServerResponse WebBoard::loginForm(const WebRequest &request, const QString &code, const QString &message,
                                        int status)
{
    bool isNew = false;
    // A new token goes into the form and the cookie of the same answer; formFromThisSite later
    // compares the two.
    const QString token = csrfToken(request, isNew);
    QHttpServerResponse r = page(loginPage({token, code, message}), Status(status));
    if (isNew)
        r.addHeader("Set-Cookie", cookie(CsrfCookie, token));
    return r;
}

QHttpServerResponse WebBoard::login(Storage &storage, const WebRequest &request, QString &operatorCode)
{
    const QString code = rules::operatorCode(request.query.value(QStringLiteral("operador")));
    // Checked first, so a form from another site takes no login token and starts no password
    // check.
    if (!formFromThisSite(request))
        return loginForm(request, code.left(MaxCodeLength),
                         QStringLiteral("O formulário expirou ou não veio desta página; entre novamente."),
                         int(Status::Forbidden));
    const QString password = request.query.value(QStringLiteral("senha"));
    // The same words and status as for a wrong password, so the answer does not tell which part
    // failed.
    if (code.isEmpty() || code.size() > MaxCodeLength || password.size() > MaxPasswordLength)
        return loginForm(request, code.left(MaxCodeLength), QStringLiteral("Operador ou senha inválidos."),
                         int(Status::Unauthorized));
    // the browser of an earlier login of this operator: neither the address's allowance nor
    // the operator's lock (which others can bring about) keeps it out
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    std::optional<DeviceTokens::Device> device = m_devices.check(request.cookies.value(DeviceCookie), now);
    // A device token speaks for one operator; for another one on the same browser it counts as
    // absent.
    if (device && device->operatorCode != code)
        device.reset();
    // Taken before the password is checked, since the check is the work being rationed.
    if (!device && !takeLoginToken(request.peer))
        return loginForm(request, code, QStringLiteral("Servidor ocupado, tente novamente em instantes."),
                         int(Status::ServiceUnavailable));
    CallContext ctx{.operatorCode = {},
                    .sessionDigest = {},
                    .storage = storage,
                    .settings = m_settings,
                    .peer = request.peer,
                    .log = m_log};
    std::optional<QString> name;
    QString hash;
    try {
        // hash is filled here and goes into the new device token below. A CallError brings its own
        // message and is answered with 429, an empty name with 401.
        name = verifyOperatorPassword(ctx, m_passwords, code, password.toUtf8(), wire::ErrLoginFailed, device, &hash);
    } catch (const CallError &e) {
        return loginForm(request, code, e.message(), int(Status::TooManyRequests));
    }
    if (!name)
        return loginForm(request, code, QStringLiteral("Operador ou senha inválidos."), int(Status::Unauthorized));
    SessionStore sessions(storage, m_settings.sessionIdleTimeout);
    sessions.purgeExpired();
    const QString token = sessions.open(code);
    operatorCode = code;
    QHttpServerResponse r = redirect("/");
    r.addHeader("Set-Cookie", cookie(SessionCookie, token));
    // addHeader keeps the session cookie set above; setHeader would replace it. The days are
    // widened to 64 bits before multiplying: 30 days are 2,592,000 seconds, and a 32-bit int would
    // overflow from 24,856 days.
    r.addHeader(
        "Set-Cookie",
        lastingCookie(DeviceCookie, m_devices.issue(code, hash, now), qint64(m_settings.deviceTokenDays) * 24 * 3600));
    return r;
}

// Buckets of password checks, refilled at their rate per second: web/login_rate_total for
// the board (however many logins arrive, they take at most about half of its thread) and
// web/login_rate for each address, so that a flood from one address leaves the others' logins
// their share.
bool WebBoard::takeLoginToken(const QString &peer)
{
    // Logins may run on several pool threads at once and share the buckets and the clock.
    const std::lock_guard lock(m_loginMutex);
    if (!m_loginClock.isValid())
        m_loginClock.start();
    const qint64 now = m_loginClock.elapsed();
    const auto refill = [now](Bucket &b, double rate) {
        // A bucket with a negative at is new and starts full. At a rate of 5, one with 1 token
        // left holds 1 + 400 * 5 / 1000 = 3 after 400 ms, and at most 5 later. The rate is also
        // the cap, so it must be at least 1 for a login to pass.
        b.tokens = b.at < 0 ? rate : std::min(rate, b.tokens + double(now - b.at) * rate / 1000.0);
        b.at = now;
    };
    const double peerRate = m_settings.webLoginRate;
    if (!m_peerLogins.contains(peer) && m_peerLogins.size() >= MaxLoginPeers) {
        // A bucket that would be full by now equals a new one, so dropping it changes nothing for
        // its address.
        for (auto it = m_peerLogins.begin(); it != m_peerLogins.end();)
            it = it->tokens + double(now - it->at) * peerRate / 1000.0 >= peerRate ? m_peerLogins.erase(it)
                                                                                   : std::next(it);
        if (m_peerLogins.size() >= MaxLoginPeers)
            return false; // that many addresses at their limit: a flood, not the board's users
    }
    Bucket &own = m_peerLogins[peer];
    refill(m_allLogins, m_settings.webLoginRateTotal);
    refill(own, peerRate);
    // Both must have a whole token before either is charged, so an address over its own rate uses
    // up nothing of the common allowance.
    if (m_allLogins.tokens < 1.0 || own.tokens < 1.0)
        return false;
    m_allLogins.tokens -= 1.0;
    own.tokens -= 1.0;
    return true;
}

QHttpServerResponse WebBoard::logout(Storage &storage, const WebRequest &request, QString &operatorCode)
{
    // Without this another site could log the operator out.
    if (!formFromThisSite(request))
        return page(messagePage(QStringLiteral("Formulário recusado"),
                                QStringLiteral("O formulário expirou ou não veio desta página; recarregue o painel.")),
                    Status::Forbidden);
    // A session already gone is no error: the browser is sent to the login and loses its cookie
    // all the same.
    if (const auto session = sessionOf(storage, m_settings, request)) {
        operatorCode = session->operatorCode;
        SessionStore(storage, m_settings.sessionIdleTimeout).close(session->digest);
    }
    QHttpServerResponse r = redirect("/login");
    // The device cookie stays, so the next login from this browser can still be recognised.
    r.addHeader("Set-Cookie", expiredCookie(SessionCookie));
    return r;
}

namespace {

// The month, group and cost type asked for, or the reason they cannot be shown.
QString readFilter(const WebRequest &request, const QList<QDate> &months, const QList<BoardCostType> &costTypes,
                   BoardFilter &filter)
{
    const QString month = request.query.value(QStringLiteral("mes"));
    if (month.isEmpty()) {
        const QDate today = QDate::currentDate();
        const QDate current(today.year(), today.month(), 1);
        // value(0) gives an invalid date when there are no months; the callers then skip the
        // queries that need one.
        filter.month = months.contains(current) ? current : months.value(0);
    } else {
        // A month comes as yyyy-MM: 2024-05 becomes the first of May, while 2024-5 and 2024-13 are
        // refused.
        filter.month = month.size() == 7
            ? QDate::fromString(month + QStringLiteral("-01"), QStringLiteral("yyyy-MM-dd"))
            : QDate();
        if (!filter.month.isValid())
            return QStringLiteral("Mês inválido: escolha um mês da lista.");
    }
    filter.group = request.query.value(QStringLiteral("grupo"));
    if (filter.group.size() > MaxGroupLength)
        return QStringLiteral("Grupo inválido: escolha um grupo da lista.");
    filter.costType = request.query.value(QStringLiteral("tipo"));
    if (!filter.costType.isEmpty() && std::none_of(costTypes.begin(), costTypes.end(), [&](const BoardCostType &t) {
            return t.code == filter.costType;
        }))
        return QStringLiteral("Tipo de custo inválido: escolha um tipo da lista.");
    return {};
}

// The page asked for: the first, or the one after or before a key of the board's links.
QString readPaging(const WebRequest &request, int pageSize, BoardPaging &paging)
{
    // Set before the early return, as the first page needs its size too.
    paging.size = pageSize;
    const bool after = request.query.contains(QStringLiteral("apos"));
    const bool before = request.query.contains(QStringLiteral("antes"));
    if (!after && !before)
        return {};
    paging.from = after ? BoardPaging::From::After : BoardPaging::From::Before;
    // A key to go on from and one to go back from name no single page together and are refused;
    // parsePageKey fills paging.key or reports that the text is no key.
    if ((after && before)
        || !parsePageKey(request.query.value(after ? QStringLiteral("apos") : QStringLiteral("antes")), paging.key))
        return QStringLiteral("Página inválida: use os links do painel ou volte à primeira página.");
    return {};
}

} // namespace

QHttpServerResponse WebBoard::board(Storage &storage, const WebRequest &request, QString &operatorCode)
{
    const auto session = sessionOf(storage, m_settings, request);
    if (!session)
        return redirect("/login");
    operatorCode = session->operatorCode;
    // Taken once, so the queries below agree on the day even across midnight.
    const QDate today = QDate::currentDate();
    BoardView view;
    view.operatorCode = session->operatorCode;
    view.operatorName = operatorName(storage, session->operatorCode);
    // The operator comes from the session, not from the request, so a request cannot ask in
    // another operator's name.
    view.filter.operatorCode = session->operatorCode;
    view.filter.today = today;
    view.months = boardMonths(storage, session->operatorCode, today);
    view.groups = boardGroups(storage, session->operatorCode, today);
    view.costTypes = boardCostTypes(storage);
    QString refusal = readFilter(request, view.months, view.costTypes, view.filter);
    if (refusal.isEmpty())
        refusal = readPaging(request, m_settings.webPageSize, view.paging);
    if (!refusal.isEmpty())
        return page(messagePage(QStringLiteral("Pedido inválido"), refusal), Status::BadRequest);
    // The month is invalid when none was asked for and the operator has no menus; summary and
    // lines then stay empty and a message below explains it.
    if (view.filter.month.isValid()) {
        view.summary = boardSummary(storage, view.filter);
        view.page = boardLines(storage, view.filter, view.paging);
    }
    // The group is looked at first: when it is not the operator's, that is the reason to give,
    // whatever the month.
    if (!view.filter.group.isEmpty() && std::none_of(view.groups.begin(), view.groups.end(), [&](const BoardGroup &g) {
            return g.code == view.filter.group;
        }))
        view.message = QStringLiteral("O grupo %1 não tem filiais liberadas para o operador.").arg(view.filter.group);
    else if (view.months.isEmpty())
        view.message = QStringLiteral("Não há cardápios das filiais liberadas para o operador.");
    else if (!view.months.contains(view.filter.month))
        view.message = QStringLiteral("Não há cardápios neste mês nas filiais liberadas para o operador.");
    bool isNew = false;
    view.csrfToken = csrfToken(request, isNew);
    QHttpServerResponse r = page(boardPage(view));
    if (isNew)
        r.addHeader("Set-Cookie", cookie(CsrfCookie, view.csrfToken));
    return r;
}

QHttpServerResponse WebBoard::logCsv(Storage &storage, const WebRequest &request, QString &operatorCode)
{
    const auto session = sessionOf(storage, m_settings, request);
    if (!session)
        return redirect("/login");
    operatorCode = session->operatorCode;
    BoardFilter filter;
    filter.operatorCode = session->operatorCode;
    filter.today = QDate::currentDate();
    const QString refusal =
        readFilter(request, boardMonths(storage, session->operatorCode, filter.today), boardCostTypes(storage), filter);
    if (!refusal.isEmpty())
        return page(messagePage(QStringLiteral("Pedido inválido"), refusal), Status::BadRequest);
    // Without a valid month there is nothing to query, and the file is empty.
    QHttpServerResponse r(QByteArrayLiteral("text/csv; charset=utf-8"),
                          filter.month.isValid() ? approvalLogCsv(storage, filter) : QByteArray());
    secure(r);
    r.setHeader("Content-Disposition",
                QStringLiteral("attachment; filename=\"log-aprovacao-%1.csv\"").arg(monthKey(filter.month)).toUtf8());
    return r;
}

namespace {

// The group and the last month asked for on the months' page, or why they cannot be shown. No
// group: the operator's first; no month: the newest with menus, else the current one.
QString readMonthsRequest(const WebRequest &request, const QList<BoardGroup> &groups, const QList<QDate> &months,
                          QString &group, QDate &last)
{
    // The default applies when grupo is absent; an empty grupo stays empty and is left for
    // holdsGroup to judge.
    group = request.query.value(QStringLiteral("grupo"), groups.isEmpty() ? QString() : groups.first().code);
    if (group.size() > MaxGroupLength)
        return QStringLiteral("Grupo inválido: escolha um grupo da lista.");
    const QString month = request.query.value(QStringLiteral("ate"));
    if (month.isEmpty()) {
        const QDate today = QDate::currentDate();
        last = months.isEmpty() ? QDate(today.year(), today.month(), 1) : months.first();
        return {};
    }
    // A valid month need not be in the list; monthFigures returns zeros for months without menus.
    last = month.size() == 7 ? QDate::fromString(month + QStringLiteral("-01"), QStringLiteral("yyyy-MM-dd")) : QDate();
    return last.isValid() ? QString() : QStringLiteral("Mês inválido: escolha um mês da lista.");
}

bool holdsGroup(const QList<BoardGroup> &groups, const QString &group)
{
    return std::any_of(groups.begin(), groups.end(), [&](const BoardGroup &g) { return g.code == group; });
}

} // namespace

QHttpServerResponse WebBoard::months(Storage &storage, const WebRequest &request, QString &operatorCode)
{
    const auto session = sessionOf(storage, m_settings, request);
    if (!session)
        return redirect("/login");
    operatorCode = session->operatorCode;
    MonthsView view;
    view.operatorCode = session->operatorCode;
    view.operatorName = operatorName(storage, session->operatorCode);
    view.groups = boardGroups(storage, session->operatorCode);
    view.months = menuMonths(storage, session->operatorCode);
    const QString refusal = readMonthsRequest(request, view.groups, view.months, view.group, view.last);
    if (!refusal.isEmpty())
        return page(messagePage(QStringLiteral("Pedido inválido"), refusal), Status::BadRequest);
    // This also matters for an empty group, which monthFigures would take as all the operator's
    // branches. Without figures monthsPage shows its message instead of a table.
    if (holdsGroup(view.groups, view.group))
        view.figures = monthFigures(storage, session->operatorCode, view.group, view.last);
    bool isNew = false;
    view.csrfToken = csrfToken(request, isNew);
    QHttpServerResponse r = page(monthsPage(view));
    if (isNew)
        r.addHeader("Set-Cookie", cookie(CsrfCookie, view.csrfToken));
    return r;
}

QHttpServerResponse WebBoard::monthsCsv(Storage &storage, const WebRequest &request, QString &operatorCode)
{
    const auto session = sessionOf(storage, m_settings, request);
    if (!session)
        return redirect("/login");
    operatorCode = session->operatorCode;
    const QList<BoardGroup> groups = boardGroups(storage, session->operatorCode);
    QString group;
    QDate last;
    QString refusal = readMonthsRequest(request, groups, menuMonths(storage, session->operatorCode), group, last);
    // A file has no room for a message, so an unknown group is refused with 400 where the page
    // would explain it in place.
    if (refusal.isEmpty() && !holdsGroup(groups, group))
        refusal = QStringLiteral("O grupo %1 não tem filiais liberadas para o operador.").arg(group);
    if (!refusal.isEmpty())
        return page(messagePage(QStringLiteral("Pedido inválido"), refusal), Status::BadRequest);
    QHttpServerResponse r(QByteArrayLiteral("text/csv; charset=utf-8"),
                          monthFiguresCsv(monthFigures(storage, session->operatorCode, group, last)));
    secure(r);
    // Encoding keeps quotes and spaces of the group from breaking the header. Both values go into
    // one arg call, as a code such as %20 would be a place marker to a second one.
    r.setHeader("Content-Disposition",
                QStringLiteral("attachment; filename=\"indicadores-%1-%2.csv\"")
                    .arg(QString::fromLatin1(QUrl::toPercentEncoding(group)), monthKey(last))
                    .toUtf8());
    return r;
}

} // namespace server::web
