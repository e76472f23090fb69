#pragma once
// The metrics endpoint (metrics/listen, off unless set): GET /metrics answers Metrics::render()
// in the Prometheus text format, over HTTPS when the board's certificate is set (web/cert, or
// tls/cert), else plain HTTP, which is why it listens on loopback unless told otherwise. It runs
// on a thread of its own, with a database connection of its own for the count of open
// sessions, so that a slow scrape holds up no call.

#include <QHostAddress>
#include <QString>

#include <memory>

class QHttpServer;
class QObject;
class QThread;

namespace server {

class CallLog;
class Metrics;
class Storage;
struct Settings;

class MetricsEndpoint {
public:
    MetricsEndpoint(const Settings &settings, Metrics &metrics, CallLog &log);
    ~MetricsEndpoint();
    MetricsEndpoint(const MetricsEndpoint &) = delete;
    MetricsEndpoint &operator=(const MetricsEndpoint &) = delete;

    // Throws std::runtime_error (address in use, a bad certificate, ...).
    void listen();
    quint16 port() const { return m_port; }
    QString url() const;

private:
    void setUp(); // on the endpoint's thread
    double openSessions();

    const Settings &m_settings;
    Metrics &m_metrics;
    CallLog &m_log;
    std::unique_ptr<QThread> m_thread;
    std::unique_ptr<QObject> m_context; // lives on m_thread
    std::unique_ptr<QHttpServer> m_http;
    std::unique_ptr<Storage> m_storage;
    quint16 m_port = 0;
    bool m_tls = false;
};

} // namespace server
