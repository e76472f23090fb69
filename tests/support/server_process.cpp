/*
 * Runs the server binary in two ways: run() starts a one-off command, feeds its input and collects
 * its output, while start() launches "serve" and leaves it running in m_process. A running server
 * is known to be ready when a valid port number appears in its port file, which start() polls. Its
 * standard error goes to a log file that log() reads and that is quoted in failure texts. stop()
 * ends the server but keeps the process object, so the exit code and status can still be read
 * afterwards.
 */
#include "server_process.h"

#include "child_process.h"

#include <QDeadlineTimer>
#include <QFile>

#include <signal.h>

namespace {

const int StartTimeoutMs = 30000;

} // namespace

ServerProcess::~ServerProcess()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
}

QString ServerProcess::binary() { return QStringLiteral(PLANNING_SERVER_BIN); }

CommandResult ServerProcess::run(const QStringList &args, const QByteArray &stdinData, const QProcessEnvironment &env,
                                 const QString &workDir)
{
    QProcess p;
    endWithThisProcess(p);
    p.setProcessEnvironment(env);
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    p.start(binary(), args);
    // The exit code stays at -1 on the early returns below, with the reason in err.
    CommandResult r;
    if (!p.waitForStarted(10000)) {
        r.err = p.errorString();
        return r;
    }
    p.write(stdinData);
    // Ends the input, so that a command reading to its end does not wait for more.
    p.closeWriteChannel();
    if (!p.waitForFinished(600000)) {
        p.kill();
        p.waitForFinished();
        r.err = QStringLiteral("timed out");
        return r;
    }
    // After a crash the exit code has no meaning, so -1 is given; the output collected up to then
    // is still returned.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

bool ServerProcess::start(const QStringList &args, const QProcessEnvironment &env, quint16 port)
{
    stop();
    m_port = 0;
    // a port file the caller names is the one to read
    const qsizetype named = args.indexOf(QStringLiteral("--port-file"));
    const QString portFile =
        named >= 0 && named + 1 < args.size() ? args[named + 1] : m_dir.filePath(QStringLiteral("port"));
    // A file left by an earlier run would otherwise be read as the new server's port.
    QFile::remove(portFile);
    m_process = std::make_unique<QProcess>();
    endWithThisProcess(*m_process);
    m_process->setProcessEnvironment(env);
    m_process->setStandardOutputFile(QProcess::nullDevice());
    m_process->setStandardErrorFile(logPath());
    // an address the caller gives (e.g. 0.0.0.0:0) is the one to listen on
    const bool listens = args.contains(QStringLiteral("--listen"));
    const QString program = m_program.isEmpty() ? binary() : m_program;
    // The caller's arguments follow "serve", and the default address and port file are added only
    // when the caller gave none, so neither option is passed twice.
    m_process->start(program,
                     QStringList{QStringLiteral("serve")} + args
                         + (listens ? QStringList()
                                    : QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port)})
                         + (named >= 0 ? QStringList() : QStringList{QStringLiteral("--port-file"), portFile}));
    if (!m_process->waitForStarted(10000)) {
        m_error = QStringLiteral("cannot start %1: %2").arg(program, m_process->errorString());
        return false;
    }
    QDeadlineTimer deadline(StartTimeoutMs);
    for (;;) {
        QFile f(portFile); // written whole and renamed into place by the server
        if (f.open(QIODevice::ReadOnly)) {
            bool ok = false;
            const uint n = f.readAll().trimmed().toUInt(&ok);
            // An empty file, text that is no number and 0 are not accepted as a port; the loop
            // goes on looking.
            if (ok && n > 0 && n <= 65535) {
                m_port = quint16(n);
                return true;
            }
        }
        // waitForFinished(20) is both the pause between two looks and what lets QProcess notice
        // that the child has ended, as no event loop runs here. An early exit thus ends the wait
        // well before the deadline.
        if (m_process->state() == QProcess::NotRunning || m_process->waitForFinished(20) || deadline.hasExpired())
            break;
    }
    // The two cases need different texts: a server that ended has its reason in the log, while one
    // still running was merely too slow. That one keeps running until stop(), the next start() or
    // the destructor.
    m_error = m_process->state() == QProcess::NotRunning
        ? QStringLiteral("the server did not start: %1").arg(log())
        : QStringLiteral("the server wrote no port within %1 s: %2").arg(StartTimeoutMs / 1000).arg(log());
    return false;
}

void ServerProcess::terminate()
{
    // Returns at once without waiting; follow it with waitForExit() to see the server shut down by
    // itself.
    if (m_process && m_process->state() == QProcess::Running)
        ::kill(pid_t(m_process->processId()), SIGTERM);
}

bool ServerProcess::waitForExit(int timeoutMs)
{
    // False also when no server was ever started, so true means that a process has really ended.
    return m_process && (m_process->state() == QProcess::NotRunning || m_process->waitForFinished(timeoutMs));
}

void ServerProcess::stop()
{
    if (!m_process || m_process->state() == QProcess::NotRunning)
        return;
    terminate();
    if (!m_process->waitForFinished(15000)) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
}

QString ServerProcess::logPath() const
{
    return m_logFile.isEmpty() ? m_dir.filePath(QStringLiteral("server.log")) : m_logFile;
}

QString ServerProcess::log() const
{
    QFile f(logPath());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}
