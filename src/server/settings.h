#pragma once
// What the server is configured with. Sources, each overriding the one before: the config
// file (INI), the environment (PLANNING_*), the command line. All three use the same keys.

#include <QHostAddress>
#include <QMap>
#include <QProcessEnvironment>
#include <QString>

#include <stdexcept>

namespace server {

class ConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct DatabaseSettings {
    QString driver = QStringLiteral("sqlite");  // "sqlite" or "postgres"
    QString path;                               // SQLite file
    QString host = QStringLiteral("127.0.0.1"); // PostgreSQL
    int port = 5432;
    QString name;
    QString user;
    QString password;  // from the config file or the environment only
    // Bounds on waiting, in ms: for a row lock held by another connection (on SQLite, the
    // write lock), and for one statement (PostgreSQL only). A call that runs into either is
    // answered with "tente novamente" instead of holding its client indefinitely.
    int lockTimeout = 10000;
    int statementTimeout = 120000;

    bool isSqlite() const { return driver == QLatin1String("sqlite"); }
    QString describe() const;  // for messages: never contains the password
};

struct Settings {
    DatabaseSettings database;
    QHostAddress listenAddress = QHostAddress(QHostAddress::LocalHost);
    quint16 listenPort = 7600;  // 0: pick a free one
    QString tlsCert;
    QString tlsKey;
    int sessionIdleTimeout = 8 * 3600;  // seconds
    qsizetype maxFrameSize = 16 * 1024 * 1024;
    int readTimeout = 30000;  // ms without progress on a partly received frame
    int threads = 0;          // 0: one per core, at least 4
    bool testMethods = false; // Server.sleep, for the shutdown tests

    bool tlsEnabled() const { return !tlsCert.isEmpty() || !tlsKey.isEmpty(); }
    int workerThreads() const;

    // Keys: database/driver, database/path, database/host, database/port, database/name,
    // database/user, database/password, database/lock_timeout, database/statement_timeout, server/listen (ADDR:PORT), tls/cert, tls/key,
    // server/session_idle_timeout, server/max_frame_size, server/read_timeout,
    // server/threads, server/test_methods. Throws ConfigError for an unknown key or a bad value.
    void set(const QString &key, const QString &value);

    // configFile may be empty (then PLANNING_CONFIG names it, if set). commandLine holds
    // the keys given on the command line.
    static Settings load(const QString &configFile, const QProcessEnvironment &env,
                         const QMap<QString, QString> &commandLine);
};

} // namespace server
