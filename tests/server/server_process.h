#pragma once
// The real planning-server for the tests: commands run to completion, or a server started
// on a free port and stopped with SIGTERM.

#include <QProcess>
#include <QStringList>
#include <QTemporaryFile>

#include <memory>

struct CommandResult {
    int exitCode = -1;
    QString out;
    QString err;
};

class ServerProcess {
public:
    ~ServerProcess();  // kills a server still running

    // in workDir when given (where the password file of a new PostgreSQL database goes)
    static CommandResult run(const QStringList &args, const QByteArray &stdinData = {},
                             const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(),
                             const QString &workDir = {});

    // serve with args plus --listen 127.0.0.1:0; false (and errorText()) when it did not
    // print its address within the time.
    bool start(const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment());
    quint16 port() const { return m_port; }

    void terminate();                    // SIGTERM
    bool waitForExit(int timeoutMs = 10000);
    int exitCode() const { return m_process ? m_process->exitCode() : -1; }
    QProcess::ExitStatus exitStatus() const { return m_process->exitStatus(); }
    QString log() const;  // what the server wrote to stderr so far
    QString errorText() const { return m_error; }

private:
    std::unique_ptr<QProcess> m_process;
    std::unique_ptr<QTemporaryFile> m_log;
    quint16 m_port = 0;
    QString m_error;
};
