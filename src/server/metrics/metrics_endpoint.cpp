/*
 * Answers scrapes from an HTTP server whose whole life is spent on the endpoint's thread. The
 * constructor starts that thread and moves a context object to it; listen() has setUp() run there
 * through that object, and openSessions() works there with the database connection it keeps
 * between scrapes. The destructor takes both down on the same thread before ending it. Settings,
 * metrics and log are held by reference and must outlive the endpoint.
 */
#include "server/metrics/metrics_endpoint.h"

#include "server/call/call_log.h"
#include "server/metrics/metrics.h"
#include "server/net/tls_config.h"
#include "server/settings.h"
#include "server/storage/storage.h"
#include "server/web/http_thread.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <QSqlQuery>
#include <QSslServer>
#include <QTcpServer>
#include <QThread>

#include <cmath>
#include <stdexcept>

namespace server {

MetricsEndpoint::MetricsEndpoint(const Settings &settings, Metrics &metrics, CallLog &log)
    : m_settings(settings),
      m_metrics(metrics),
      m_log(log),
      m_thread(std::make_unique<QThread>()),
      m_context(std::make_unique<QObject>())
{
    m_thread->setObjectName(QStringLiteral("metrics"));
    m_context->moveToThread(m_thread.get());
    m_thread->start();
}

MetricsEndpoint::~MetricsEndpoint()
{
    // Must come before quit(): without a running event loop the blocking call would wait forever.
    // For the same reason the endpoint must not be destroyed from its own thread.
    QMetaObject::invokeMethod(
        m_context.get(),
        [this] {
            m_http.reset();
            m_storage.reset(); // closed on the thread that opened it
        },
        Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
}

void MetricsEndpoint::listen()
{
    web::setUpOnThread(
        m_context.get(), QStringLiteral("metrics"), [this] { setUp(); }, [this] { m_http.reset(); });
}

double MetricsEndpoint::openSessions()
{
    try {
        // A broken connection is dropped and opened again within the same scrape.
        if (m_storage && !m_storage->healthy())
            m_storage.reset();
        if (!m_storage)
            m_storage = std::make_unique<Storage>(m_settings.database, QStringLiteral("planning-metrics"));
        QSqlQuery q = m_storage->exec(QStringLiteral("SELECT COUNT(*) FROM server_session WHERE expires_at > %1")
                                          .arg(m_storage->dialect().nowEpoch()));
        return q.next() ? q.value(0).toDouble() : NAN;
    } catch (const std::exception &e) {
        // The error stops here, so a scrape still gets the rest of the page, with NaN for this
        // gauge.
        m_log.event(QStringLiteral("metrics: open sessions not counted: %1").arg(QString::fromUtf8(e.what())));
        return NAN;
    }
}

void MetricsEndpoint::setUp()
{
    using Method = QHttpServerRequest::Method;
    m_http = std::make_unique<QHttpServer>();
    m_http->route(QStringLiteral("/metrics"), Method::Get, [this](const QHttpServerRequest &) {
        QByteArray body = m_metrics.render();
        body += "# HELP planning_sessions_open Sessions not expired.\n# TYPE planning_sessions_open gauge\n";
        const double sessions = openSessions();
        // NaN is tested first because converting it to an integer is undefined.
        body += "planning_sessions_open "
            + (std::isnan(sessions) ? QByteArrayLiteral("NaN") : QByteArray::number(qint64(sessions))) + '\n';
        return QHttpServerResponse(QByteArrayLiteral("text/plain; version=0.0.4; charset=utf-8"), body);
    });
    m_http->setMissingHandler([](const QHttpServerRequest &, QHttpServerResponder &&responder) {
        responder.write(QByteArrayLiteral("not found: the metrics are at /metrics\n"),
                        QByteArrayLiteral("text/plain; charset=utf-8"), QHttpServerResponder::StatusCode::NotFound);
    });

    std::unique_ptr<QTcpServer> server;
    const QString cert = m_settings.webCertFile();
    if (!cert.isEmpty()) {
        auto tls = std::make_unique<QSslServer>();
        tls->setSslConfiguration(tlsConfiguration(cert, m_settings.webKeyFile()));
        tls->setHandshakeTimeout(10000);
        server = std::move(tls);
        m_tls = true;
    } else {
        server = std::make_unique<QTcpServer>();
    }
    if (!server->listen(m_settings.metricsAddress, m_settings.metricsPort))
        throw std::runtime_error(QStringLiteral("cannot listen on %1:%2: %3")
                                     .arg(m_settings.metricsAddress.toString())
                                     .arg(m_settings.metricsPort)
                                     .arg(server->errorString())
                                     .toStdString());
    // Read back from the listener, since a configured port of 0 lets the system choose one.
    m_port = server->serverPort();
    // The HTTP server becomes the owner, so the unique_ptr must let go; otherwise the listener
    // would be deleted when this function returns.
    server->setParent(m_http.get());
    m_http->bind(server.release());
}

// Holds the real scheme and port only once listen() has succeeded; before that the port is 0.
QString MetricsEndpoint::url() const
{
    return QStringLiteral("%1://%2:%3/metrics")
        .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"), web::urlHost(m_settings.metricsAddress))
        .arg(m_port);
}

} // namespace server
