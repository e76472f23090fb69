/*
 * Runs planning-server commands and then the server itself on one fresh database, with the same
 * database options and environment for both. A database that could not be created stops the
 * preparing commands and the start early, and its error stays readable.
 */
#include "test_server.h"

// m_env is built from m_db, which works because m_db is declared before it.
TestServer::TestServer(const QString &backend) : m_db(backend), m_env(m_db.env()) { m_error = m_db.error(); }

CommandResult TestServer::run(const QStringList &command, const QByteArray &stdinData) const
{
    return ServerProcess::run(command + m_db.args(), stdinData, m_env, m_db.dir());
}

bool TestServer::check(const QStringList &command, const QByteArray &stdinData)
{
    if (!m_db.ok())
        return false;
    const CommandResult r = run(command, stdinData);
    if (r.exitCode != 0) {
        m_error = QStringLiteral("planning-server %1 failed: %2").arg(command.join(QLatin1Char(' ')), r.err);
        return false;
    }
    return true;
}

bool TestServer::init() { return check({QStringLiteral("init")}); }

bool TestServer::addOperator(const QString &code, const QString &name, const QString &password)
{
    // The password goes through standard input, ended by a newline, and so stays out of the
    // argument list.
    return check({QStringLiteral("operator"), QStringLiteral("add"), code, QStringLiteral("--name"), name,
                  QStringLiteral("--password-stdin")},
                 password.toUtf8() + '\n');
}

bool TestServer::start(quint16 port, const QStringList &extraArgs)
{
    if (!m_db.ok())
        return false;
    if (!m_process.start(m_db.args() + m_serveArgs + extraArgs, m_env, port)) {
        m_error = m_process.errorText();
        return false;
    }
    return true;
}

void TestServer::stop() { m_process.stop(); }
