#pragma once
// The real planning-server for tests and benchmarks: commands run to completion, or a
// server started on a port of its choosing, found through its port file, and stopped.

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

struct CommandResult {
    int exitCode = -1;
    QString out;
    QString err;
};

class ServerProcess {
public:
    ServerProcess() = default;
    ~ServerProcess(); // SIGKILLs a server still running, as a crash would end it

    static QString binary();

    // in workDir when given (where the password file of a new PostgreSQL database goes)
    static CommandResult run(const QStringList &args, const QByteArray &stdinData = {},
                             const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(),
                             const QString &workDir = {});

    // serve with args on 127.0.0.1:port (0: a free one), or where a --listen in args says; false (and errorText()) when it
    // did not write its port file within the time.
    bool start(const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(),
               quint16 port = 0);
    quint16 port() const { return m_port; }
    qint64 pid() const { return m_process ? m_process->processId() : 0; } // 0 when not started

    void terminate(); // SIGTERM
    bool waitForExit(int timeoutMs = 10000);
    void stop(); // SIGTERM and wait; SIGKILL when it does not end
    int exitCode() const { return m_process ? m_process->exitCode() : -1; }
    QProcess::ExitStatus exitStatus() const { return m_process->exitStatus(); }
    QString log() const; // what the server wrote to stderr so far
    QString errorText() const { return m_error; }

    // Where the next start sends stderr instead (QProcess::nullDevice() drops it); log()
    // then reads that file.
    void setLogFile(const QString &path) { m_logFile = path; }
    // Where the next start finds the server, instead of binary() (a benchmark's earlier build).
    void setProgram(const QString &path) { m_program = path; }

private:
    QString logPath() const;

    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    QString m_logFile;
    QString m_program;
    quint16 m_port = 0;
    QString m_error;
};
