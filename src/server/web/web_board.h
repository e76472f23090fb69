#pragma once
// The read-only status board over HTTPS (web/listen): a login form on the operators' accounts,
// then a page per month of every branch service the operator may see, and the month's approval
// log as CSV. It shares the binary protocol's sessions (server_session, same idle expiry),
// password verifier and login throttling. Its connections live on a thread of their own; the
// requests that read the database are answered on a pool of web/workers threads, each with its
// own database connection, so that several pages are made at once and a flood of web logins
// (each an argon2id hash) slows the board only, never the binary protocol. A connection's
// requests are taken one at a time. Only a session is written (login, logout) and the kept
// judgements of the view over months (CARDMESIND, worked out from the menus), never
// business data. Its listener has caps and deadlines of its own (web/max_connections, ...,
// web/idle_timeout), and password checks are bounded per second (web/login_rate).
//
// GET /            the board (?mes=AAAA-MM&grupo=CDGRUPFILI&tipo=CDTIPOCUSTO), a page of
//                  web/page_size lines (&apos=KEY or &antes=KEY: the page after or before a
//                  menu); without a session, to /login
// GET /login       the form; POST /login (operador, senha, csrf) opens a session
// POST /logout     ends it
// GET /log.csv     the approval log of the month (same parameters as the board)
// GET /meses       the last twelve months of one group (?grupo=CDGRUPFILI&ate=AAAA-MM)
// GET /meses.csv   the same figures as CSV
// GET /board.css   the style sheet

#include "server/call/device_tokens.h"
#include "server/crypto.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMap>

#include <functional>
#include <memory>
#include <mutex>

class QHttpServer;
class QHttpServerRequest;
class QHttpServerResponder;
class QHttpServerResponse;
class QObject;
class QThread;

namespace server {

class CallLog;
class Storage;
class WorkerPool;
struct Settings;

namespace web {

// What a handler needs from the request, copied out of it: the work runs on another thread.
struct WebRequest {
    QString path;
    QString peer;
    QByteArray origin;    // the Origin header, or empty
    QByteArray fetchSite; // Sec-Fetch-Site, or empty
    QByteArray host;      // the Host header
    QMap<QString, QString> cookies;
    QMap<QString, QString> query; // query string, or the form of a POST
    bool formTooLarge = false;
};

class WebBoard {
public:
    // devices: the signer of the device cookie, the same as the binary protocol's tokens.
    WebBoard(const Settings &settings, CallLog &log, const DeviceTokens &devices);
    ~WebBoard(); // stops the threads, after answering the requests taken
    WebBoard(const WebBoard &) = delete;
    WebBoard &operator=(const WebBoard &) = delete;

    // Throws std::runtime_error (no certificate, address in use, ...).
    void listen();
    quint16 port() const { return m_port; }
    QString url() const;

private:
    using Work = std::function<QHttpServerResponse(Storage &storage, const WebRequest &request, QString &operatorCode)>;
    void setUp(); // on the board's thread
    // Hands the request to the pool; the answer goes out through responder when made.
    void serve(const QString &name, const QHttpServerRequest &request, QHttpServerResponder &&responder, Work work);
    // On a thread of the pool; storage is null when the database cannot be reached.
    QHttpServerResponse answer(const QString &name, Storage *storage, const WebRequest &request, const Work &work,
                               const QElapsedTimer &timer);
    // False: too many password checks just now, on the board or from this address.
    bool takeLoginToken(const QString &peer);

    QHttpServerResponse loginForm(const WebRequest &request, const QString &code, const QString &message, int status);
    QHttpServerResponse login(Storage &storage, const WebRequest &request, QString &operatorCode);
    QHttpServerResponse logout(Storage &storage, const WebRequest &request, QString &operatorCode);
    QHttpServerResponse board(Storage &storage, const WebRequest &request, QString &operatorCode);
    QHttpServerResponse logCsv(Storage &storage, const WebRequest &request, QString &operatorCode);
    QHttpServerResponse months(Storage &storage, const WebRequest &request, QString &operatorCode);
    QHttpServerResponse monthsCsv(Storage &storage, const WebRequest &request, QString &operatorCode);

    const Settings &m_settings;
    CallLog &m_log;
    crypto::PasswordVerifier m_passwords;
    std::unique_ptr<QThread> m_thread;
    std::unique_ptr<QObject> m_context; // lives on m_thread
    std::unique_ptr<WorkerPool> m_pool; // makes the answers
    // created, used and destroyed on m_thread
    std::unique_ptr<QHttpServer> m_http;
    quint16 m_port = 0;
    const DeviceTokens &m_devices;
    // password checks left: a bucket for the board and one per address, refilled per second
    struct Bucket {
        double tokens = 0;
        qint64 at = -1; // ms on m_loginClock of the last refill; -1: full
    };
    std::mutex m_loginMutex; // guards the clock and the buckets
    QElapsedTimer m_loginClock;
    Bucket m_allLogins;
    QHash<QString, Bucket> m_peerLogins;
};

} // namespace web
} // namespace server
