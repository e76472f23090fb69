#pragma once
// haproxy with the project's deploy/haproxy.cfg in front of two planning-server ports, for the
// balancer tests and benchmarks. Its log (health checks, connections) goes to a file.

#include <QProcess>
#include <QTemporaryDir>

#include <memory>

class Balancer {
public:
    ~Balancer() { stop(); }

    static QString binary();     // empty when haproxy is not installed
    static QString configFile(); // deploy/haproxy.cfg of the source tree
    static quint16 freePort();   // a port nobody listens on now

    // Listens on 127.0.0.1:port (0: a free one) in front of 127.0.0.1:first and :second; false
    // (and errorText()) when haproxy did not start or did not accept connections in time.
    bool start(quint16 first, quint16 second, quint16 port = 0);
    void stop();
    quint16 port() const { return m_port; }
    qint64 pid() const { return m_process ? m_process->processId() : 0; } // 0 when not started
    QString log() const;
    QString errorText() const { return m_error; }
    // True once text shows in the log `times` times within timeoutMs (e.g. "planning_servers/s1 is DOWN").
    bool waitForLog(const QString &text, int timeoutMs, int times = 1) const;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    QString m_error;
};
