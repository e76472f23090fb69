/*
 * Runs the server binary as child processes: short tool runs that must exit with code 0, and one
 * long-lived serve process kept in m_serve. They share one database file, which init() creates,
 * and one environment, so a variable set later reaches only processes started after it. A failed
 * step returns false and leaves its reason in m_error, which a later success does not clear.
 */
#include "server_process.h"

#include <QDeadlineTimer>
#include <QRegularExpression>

ServerProcess::ServerProcess(const QString &binary) : m_binary(binary) {}

ServerProcess::~ServerProcess() { stop(); }

bool ServerProcess::runTool(const QStringList &args, const QByteArray &input)
{
    QProcess p;
    p.setProcessEnvironment(m_env);
    p.start(m_binary, args);
    if (!p.waitForStarted(10000)) {
        m_error = QStringLiteral("cannot start %1: %2").arg(m_binary, p.errorString());
        return false;
    }
    if (!input.isEmpty())
        p.write(input);
    // Done even without input, so a tool that reads to the end of its input can finish.
    p.closeWriteChannel();
    // The exit code means something only after a normal exit, so a crash is tested for separately.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        m_error = QStringLiteral("%1 %2 failed: %3")
                      .arg(m_binary, args.join(u' '), QString::fromUtf8(p.readAllStandardError()));
        return false;
    }
    return true;
}

bool ServerProcess::init()
{
    return runTool({QStringLiteral("init"), QStringLiteral("--database"), database()}, {});
}

bool ServerProcess::addOperator(const QString &code, const QString &name, const QString &password)
{
    // The password goes through standard input, which keeps it out of the argument list and so out
    // of the error text runTool() builds from it.
    return runTool({QStringLiteral("operator"), QStringLiteral("add"), code, QStringLiteral("--name"), name,
                    QStringLiteral("--database"), database(), QStringLiteral("--password-stdin")},
                   password.toUtf8() + '\n');
}

bool ServerProcess::start(int port, const QStringList &extraArgs)
{
    // Ends a server from an earlier start() first, as m_serve holds only one.
    stop();
    m_serve = std::make_unique<QProcess>();
    m_serve->setProcessEnvironment(m_env);
    m_serve->setProcessChannelMode(QProcess::SeparateChannels);
    m_serve->start(m_binary, QStringList{QStringLiteral("serve"), QStringLiteral("--database"), database(),
                                         QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port)}
                                 + extraArgs);
    if (!m_serve->waitForStarted(10000)) {
        m_error = QStringLiteral("cannot start %1: %2").arg(m_binary, m_serve->errorString());
        return false;
    }
    static const QRegularExpression listening(QStringLiteral("listening on [^\\s]+:(\\d+)"));
    QByteArray out;
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        // Lines already buffered are taken first; waiting for new data while one is there could
        // use up the deadline.
        if (m_serve->canReadLine() || m_serve->waitForReadyRead(int(deadline.remainingTime()))) {
            out += m_serve->readLine();
            if (const auto m = listening.match(QString::fromUtf8(out)); m.hasMatch()) {
                m_port = m.captured(1).toInt();
                // Keep the pipes drained so that a chatty server never blocks on them.
                QProcess *serve = m_serve.get();
                // Connected only now, since earlier these handlers would swallow the line the loop
                // looks for.
                QObject::connect(serve, &QProcess::readyReadStandardOutput, serve,
                                 [serve] { serve->readAllStandardOutput(); });
                QObject::connect(serve, &QProcess::readyReadStandardError, serve,
                                 [serve] { serve->readAllStandardError(); });
                return true;
            }
        } else if (m_serve->state() != QProcess::Running) {
            // A server that has exited will print nothing more, so there is no point in waiting
            // out the 30 seconds.
            break;
        }
    }
    // The process may still be running here; the next start(), stop() or the destructor ends it.
    m_error = QStringLiteral("server did not report listening: %1 %2")
                  .arg(QString::fromUtf8(out), QString::fromUtf8(m_serve->readAllStandardError()));
    return false;
}

void ServerProcess::stop()
{
    if (!m_serve)
        return;
    if (m_serve->state() != QProcess::NotRunning) {
        m_serve->terminate();
        // Leaves 15 seconds for an orderly end before the process is killed.
        if (!m_serve->waitForFinished(15000)) {
            m_serve->kill();
            m_serve->waitForFinished(5000);
        }
    }
    m_serve.reset();
}
