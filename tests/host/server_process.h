#pragma once
// A real planning-server process on a temporary SQLite database, for tests.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class ServerProcess {
public:
    explicit ServerProcess(const QString &binary);
    ~ServerProcess();

    // Creates the database. False with error() set on failure.
    bool init();
    bool addOperator(const QString &code, const QString &name, const QString &password);
    // Starts serving on 127.0.0.1:port (0 picks a free one) and waits for the listening line.
    bool start(int port = 0, const QStringList &extraArgs = {});
    void stop();  // SIGTERM, then wait

    int port() const { return m_port; }
    QString dir() const { return m_dir.path(); }
    QString database() const { return m_dir.filePath(QStringLiteral("planning.db")); }
    QString error() const { return m_error; }
    void setEnvironment(const QString &name, const QString &value) { m_env.insert(name, value); }

private:
    bool runTool(const QStringList &args, const QByteArray &input);

    QString m_binary;
    QTemporaryDir m_dir;
    QProcessEnvironment m_env = QProcessEnvironment::systemEnvironment();
    std::unique_ptr<QProcess> m_serve;
    int m_port = 0;
    QString m_error;
};
