/*
 * Runs the planning-server binary as a child process, either for one command until it ends or as a
 * server that stays up. start() asks for port 0 and learns the real port from the listening line
 * on standard output, while standard error goes to a temporary file that log() reads back.
 */
#include "server_process.h"

#include <QDeadlineTimer>
#include <QRegularExpression>

#include <signal.h>

ServerProcess::~ServerProcess()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
}

CommandResult ServerProcess::run(const QStringList &args, const QByteArray &stdinData, const QProcessEnvironment &env,
                                 const QString &workDir)
{
    QProcess p;
    p.setProcessEnvironment(env);
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    p.start(QStringLiteral(PLANNING_SERVER_BIN), args);
    CommandResult r;
    if (!p.waitForStarted(10000)) {
        r.err = p.errorString();
        return r;
    }
    p.write(stdinData);
    // Gives the child end-of-file on standard input, so a command that reads to the end can
    // finish.
    p.closeWriteChannel();
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        r.err = QStringLiteral("timed out");
        return r;
    }
    // A crash gives -1, so it cannot pass for an exit code of 0.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

bool ServerProcess::start(const QStringList &args, const QProcessEnvironment &env)
{
    m_log = std::make_unique<QTemporaryFile>();
    m_log->open();
    m_process = std::make_unique<QProcess>();
    m_process->setProcessEnvironment(env);
    m_process->setStandardErrorFile(m_log->fileName());
    m_process->start(QStringLiteral(PLANNING_SERVER_BIN),
                     QStringList{QStringLiteral("serve")} + args + QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")});
    static const QRegularExpression listening(QStringLiteral("^planning-server listening on .*:(\\d+)$"));
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        // Looks for a buffered line first, because waitForReadyRead waits for new data and would
        // not report a line already there.
        if (!m_process->canReadLine() && !m_process->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            break;
        while (m_process->canReadLine()) {
            const QString line = QString::fromUtf8(m_process->readLine()).trimmed();
            const QRegularExpressionMatch m = listening.match(line);
            if (m.hasMatch()) {
                m_port = quint16(m.captured(1).toUInt());
                return true;
            }
        }
    }
    // Gives a failing server up to a second to finish writing its error before log() is read into
    // the message.
    m_process->waitForFinished(1000);
    m_error = QStringLiteral("the server did not start: %1").arg(log());
    return false;
}

void ServerProcess::terminate()
{
    if (m_process && m_process->state() == QProcess::Running)
        ::kill(pid_t(m_process->processId()), SIGTERM);
}

bool ServerProcess::waitForExit(int timeoutMs)
{
    // False if no process was ever started, true at once if it has already ended.
    return m_process && (m_process->state() == QProcess::NotRunning || m_process->waitForFinished(timeoutMs));
}

QString ServerProcess::log() const
{
    if (!m_log)
        return {};
    QFile f(m_log->fileName());
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll());
}
