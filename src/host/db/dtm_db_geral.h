#pragma once
// The host's general database module: one read-only connection to the configured database,
// on which the screens' look-up queries (TADOIBQuery) run. SQLite files are opened in
// read-only mode; on PostgreSQL the session is made read-only besides the SELECT-only role
// it should log in with. The connection belongs to the thread that opened it.

#include <QObject>
#include <QSqlDatabase>
#include <QString>

namespace host {

// Which of a query's dialect texts runs: SQLite and PostgreSQL run the default text.
enum class DatabaseKind { SQLite, PostgreSQL, Oracle, MSSQL, InterBase };

class TdtmDBGeral : public QObject {
    Q_OBJECT
public:
    struct Config {
        DatabaseKind kind = DatabaseKind::SQLite;
        QString database;  // SQLite: the file; PostgreSQL: the database name
        QString host;      // PostgreSQL only
        int port = 5432;
        QString user;      // PostgreSQL: the password comes from libpq's own sources (.pgpass)

        static Config sqlite(const QString &file)
        {
            Config c;
            c.database = file;
            return c;
        }
    };

    explicit TdtmDBGeral(QObject *parent = nullptr);
    ~TdtmDBGeral() override;

    // Throws std::runtime_error with a message for the operator when the database cannot be
    // opened; the module is then closed.
    void open(const Config &config);
    void close();
    bool isOpen() const;

    DatabaseKind kind() const { return m_config.kind; }
    QSqlDatabase database() const;

private:
    QString m_connection;
    Config m_config;
};

// The database module installed in the Services context; throws std::runtime_error when
// there is none or it is closed.
TdtmDBGeral &dtmDBGeral();

} // namespace host
