#pragma once
// The read-only status board over HTTPS (web/listen): a login form on the operators' accounts,
// then a page per month of every branch service the operator may see, and the month's approval
// log as CSV. It shares the binary protocol's sessions (server_session, same idle expiry),
// password verifier and login throttling; logins run on the login pool, pages on the worker
// pool. Only a session is written (login, logout), never business data.
//
// GET /            the board (?mes=AAAA-MM&grupo=CDGRUPFILI); without a session, to /login
// GET /login       the form; POST /login (operador, senha, csrf) opens a session
// POST /logout     ends it
// GET /log.csv     the approval log of the month (same parameters as the board)
// GET /board.css   the style sheet

#include "server/crypto.h"

#include <QFuture>
#include <QMap>
#include <QObject>

#include <functional>
#include <memory>

class QHttpServer;
class QHttpServerRequest;
class QHttpServerResponse;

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
    QByteArray origin;       // the Origin header, or empty
    QByteArray fetchSite;    // Sec-Fetch-Site, or empty
    QByteArray host;         // the Host header
    QMap<QString, QString> cookies;
    QMap<QString, QString> query;  // query string, or the form of a POST
    bool formTooLarge = false;
};

class WebBoard : public QObject {
    Q_OBJECT
public:
    WebBoard(const Settings &settings, WorkerPool &pool, WorkerPool &loginPool, CallLog &log,
             QObject *parent = nullptr);
    ~WebBoard() override;

    // Throws std::runtime_error (no certificate, address in use, ...).
    void listen();
    quint16 port() const { return m_port; }
    QString url() const;

private:
    using Work = std::function<QHttpServerResponse(Storage &storage, const WebRequest &request, QString &operatorCode)>;
    QFuture<QHttpServerResponse> onPool(WorkerPool &pool, const QString &name, const QHttpServerRequest &request,
                                        Work work);

    QHttpServerResponse loginForm(const WebRequest &request, const QString &code, const QString &message,
                                  int status);
    QHttpServerResponse login(Storage &storage, const WebRequest &request, QString &operatorCode);
    QHttpServerResponse logout(Storage &storage, const WebRequest &request, QString &operatorCode);
    QHttpServerResponse board(Storage &storage, const WebRequest &request, QString &operatorCode);
    QHttpServerResponse logCsv(Storage &storage, const WebRequest &request, QString &operatorCode);

    const Settings &m_settings;
    WorkerPool &m_pool;
    WorkerPool &m_loginPool;
    CallLog &m_log;
    crypto::PasswordVerifier m_passwords;
    std::unique_ptr<QHttpServer> m_http;
    quint16 m_port = 0;
};

} // namespace web
} // namespace server
