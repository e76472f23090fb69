/*
 * Runs one haproxy process at a time as a child and tells the test when it is usable. start()
 * first stops an earlier process, passes the listening address and the two server addresses
 * through environment variables, and then polls with real connections until one succeeds. The
 * child's two output streams go to one file in the object's temporary directory, which log() and
 * waitForLog() read afresh at each call. After a failed start the process object is kept, so the
 * next start(), stop() or the destructor ends it.
 */
#include "balancer.h"

#include "child_process.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

QString Balancer::binary()
{
    const QString found = QStandardPaths::findExecutable(QStringLiteral("haproxy"));
    if (!found.isEmpty())
        return found;
    return QFileInfo(QStringLiteral("/usr/sbin/haproxy")).isExecutable() ? QStringLiteral("/usr/sbin/haproxy")
                                                                         : QString();
}

QString Balancer::configFile() { return QStringLiteral(PLANNING_HAPROXY_CONFIG); }

quint16 Balancer::freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    // The probe closes on return, so the port is free only at that moment: start haproxy on it
    // soon.
    return probe.serverPort();
}

bool Balancer::start(quint16 first, quint16 second, quint16 port)
{
    stop();
    if (binary().isEmpty()) {
        m_error = QStringLiteral("haproxy is not installed");
        return false;
    }
    m_port = port ? port : freePort();
    const auto address = [](quint16 p) { return QStringLiteral("127.0.0.1:%1").arg(p); };
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PLANNING_LB_LISTEN"), address(m_port));
    env.insert(QStringLiteral("PLANNING_SERVER1"), address(first));
    env.insert(QStringLiteral("PLANNING_SERVER2"), address(second));
    m_process = std::make_unique<QProcess>();
    endWithThisProcess(*m_process);
    m_process->setProcessEnvironment(env);
    m_process->setStandardOutputFile(m_dir.filePath(QStringLiteral("haproxy.log")));
    // Append matters because both streams share the file: truncating here would lose what the
    // output side had written.
    m_process->setStandardErrorFile(m_dir.filePath(QStringLiteral("haproxy.log")), QIODevice::Append);
    // -db keeps haproxy in the foreground, so that m_process is the running balancer and stop()
    // signals the right process.
    m_process->start(binary(), {QStringLiteral("-db"), QStringLiteral("-f"), configFile()});
    if (!m_process->waitForStarted(5000)) {
        m_error = QStringLiteral("haproxy did not start: %1").arg(m_process->errorString());
        return false;
    }
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        if (m_process->state() != QProcess::Running)
            break;
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, m_port);
        if (probe.waitForConnected(200))
            return true;
        QThread::msleep(50);
    }
    m_error = QStringLiteral("haproxy does not accept connections on %1: %2").arg(address(m_port), log());
    return false;
}

void Balancer::stop()
{
    if (!m_process)
        return;
    m_process->terminate();
    if (!m_process->waitForFinished(5000)) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
    m_process.reset();
}

QString Balancer::log() const
{
    QFile f(m_dir.filePath(QStringLiteral("haproxy.log")));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

bool Balancer::waitForLog(const QString &text, int timeoutMs, int times) const
{
    // Occurrences are counted over the whole log, not from this call on. To wait for a second
    // "DOWN" after one already logged, pass times = 2.
    QDeadlineTimer deadline(timeoutMs);
    while (log().count(text) < times) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(100);
    }
    return true;
}
