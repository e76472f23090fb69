#pragma once
// The host's general database module, on which the screens' look-up queries (TADOIBQuery)
// and the report data run. Two ways:
// - direct (open): one read-only connection to the configured database. SQLite files are
//   opened in read-only mode; on PostgreSQL the session is made read-only besides the
//   SELECT-only role it should log in with. For a workstation on the database's machine.
// - through the application server (openThroughServer): the module's own connection to the
//   server, carrying the installed session; the server runs the statements it holds (the
//   screens' statements by key, the queries of the report definitions it knows) with the
//   values sent, and answers their rows. The workstation needs no database access.
// Either belongs to the thread that opened it.

#include "wire/packet.h"

#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <utility>

namespace host {

// Which of a query's dialect texts runs: SQLite and PostgreSQL run the default text. Unknown
// is a configured driver this system has none for: open() refuses it.
enum class DatabaseKind { SQLite, PostgreSQL, Oracle, MSSQL, InterBase, Unknown };

class TdtmDBGeral : public QObject {
    Q_OBJECT
public:
    struct Config {
        DatabaseKind kind = DatabaseKind::SQLite;
        QString database; // SQLite: the file; PostgreSQL: the database name
        QString host;     // PostgreSQL only
        int port = 5432;
        QString user; // PostgreSQL: the password comes from libpq's own sources (.pgpass)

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
    // Through the application server of the installed session; connects on the first query.
    void openThroughServer();
    void close();
    bool isOpen() const;
    bool throughServer() const { return m_server != nullptr; }

    // Through the server the statements run on SQLite or PostgreSQL: the default texts.
    DatabaseKind kind() const { return m_config.kind; }
    QSqlDatabase database() const;

    // Values of a statement's parameters, by name.
    using Params = QList<std::pair<QString, QVariant>>;
    // Through the server only: the rows of the screens' statement key, or of a report's
    // query text. Throw ServerError with the server's message (a statement it does not hold
    // is refused as forbidden) or the connection's.
    wire::DataPacket serverStatement(const QString &key, const Params &params);
    wire::DataPacket serverReportQuery(const QString &sql, const Params &params);
    // Stores an edited report definition (its file name and JSON text) on the server, so that
    // its queries may run there; needs the right to change reports. Throws ServerError.
    void storeReportDefinition(const QString &fileName, const QByteArray &definition);

private:
    QString m_connection;
    Config m_config;
    class TNetConnection *m_server = nullptr; // child, through the server only
};

// The database module installed in the Services context; throws std::runtime_error when
// there is none or it is closed.
TdtmDBGeral &dtmDBGeral();

} // namespace host
