#pragma once
// A planning-server on a fresh database of its own (see TestDatabase): the commands that
// prepare the database, then the server serving it.

#include "server_process.h"
#include "test_database.h"

class TestServer {
public:
    explicit TestServer(const QString &backend = QStringLiteral("sqlite"));
    ~TestServer() { stop(); } // before the database goes

    // planning-server command + the database's options, in dir(); the commands' environment.
    CommandResult run(const QStringList &command, const QByteArray &stdinData = {}) const;
    // Each false with error() set on failure.
    bool init(); // the current schema
    bool addOperator(const QString &code, const QString &name, const QString &password);
    bool start(quint16 port = 0, const QStringList &extraArgs = {}); // 0: a free port
    void stop();

    // for every later command and start
    void setEnvironment(const QString &name, const QString &value) { m_env.insert(name, value); }
    // options of serve for every later start (e.g. --web-port-file)
    void addServeArguments(const QStringList &args) { m_serveArgs += args; }

    int port() const { return m_process.port(); } // the host's settings hold ports as int
    QString dir() const { return m_db.dir(); }
    QString database() const { return m_db.sqlitePath(); }
    QString error() const { return m_error; }
    const TestDatabase &db() const { return m_db; }
    ServerProcess &process() { return m_process; }

private:
    bool check(const QStringList &command, const QByteArray &stdinData = {});

    TestDatabase m_db;
    QProcessEnvironment m_env;
    QStringList m_serveArgs;
    ServerProcess m_process;
    QString m_error;
};
