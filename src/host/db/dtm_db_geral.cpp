/*
 * Holds either a named Qt SQL connection or a network connection to the application server, one at
 * a time: both open methods call close() first. m_server tells the two apart, and the server
 * methods refuse when it is null. The SQL connection lives in Qt's registry under m_connection, so
 * database() and isOpen() look it up by name, and a failed open unregisters it before throwing.
 */
#include "dtm_db_geral.h"

#include "host/net/net_connection.h"
#include "host/context/services.h"
#include "host/net/connection_caller.h"
#include "protocol/db_geral_client.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimeZone>

#include <atomic>
#include <stdexcept>

namespace host {

namespace {
// Qt's connection names are shared by the whole process, so each module takes its own number:
// dtmDBGeral-1, then dtmDBGeral-2. Being atomic, it stays unique when modules are built in
// different threads.
std::atomic<int> g_serial{0};

[[noreturn]] void refuse(const QString &text) { throw std::runtime_error(text.toStdString()); }
} // namespace

TdtmDBGeral::TdtmDBGeral(QObject *parent)
    : QObject(parent),
      m_connection(QStringLiteral("dtmDBGeral-%1").arg(++g_serial))
{
}

TdtmDBGeral::~TdtmDBGeral() { close(); }

namespace {
// Each parameter becomes a two-item list, name then value: A=1 and B=x are sent as [[A, 1], [B,
// x]].
wire::Value paramList(const TdtmDBGeral::Params &params)
{
    wire::ValueList list;
    for (const auto &[name, value] : params)
        list << wire::Value(wire::ValueList{wire::Value(name), wire::Value::fromVariant(value)});
    return wire::Value(list);
}
} // namespace

void TdtmDBGeral::openThroughServer()
{
    close();
    // Resets kind() to SQLite, whatever was open before, so queries pick their default text.
    m_config = Config();
    m_server = new TNetConnection(this);
    m_server->setServerName(QString::fromLatin1(protocol::db_geral::Module));
    m_server->setThrowException(true);
    m_server->setBeforeConnect([](TNetConnection &net) {
        // the session's server, also when it changed since this module opened
        setSessionServer(net);
        const Session &s = currentSession();
        net.setUseTls(s.webTls);
        net.setCaFile(s.webCaFile);
    });
}

wire::DataPacket TdtmDBGeral::serverStatement(const QString &key, const Params &params)
{
    if (!m_server)
        refuse(QStringLiteral("O banco de dados desta estação não é lido pelo servidor de aplicação."));
    // The temporary client lives to the end of this statement, which covers both the call and
    // packet().
    return ClientOf<protocol::db_geral::DbGeralClient>(*m_server)->AbreConsulta(key, paramList(params)).packet();
}

wire::DataPacket TdtmDBGeral::serverReportQuery(const QString &sql, const Params &params)
{
    if (!m_server)
        refuse(QStringLiteral("O banco de dados desta estação não é lido pelo servidor de aplicação."));
    return ClientOf<protocol::db_geral::DbGeralClient>(*m_server)
        ->AbreConsultaRelatorio(sql, paramList(params))
        .packet();
}

void TdtmDBGeral::storeReportDefinition(const QString &fileName, const QByteArray &definition)
{
    if (!m_server)
        refuse(QStringLiteral("O banco de dados desta estação não é lido pelo servidor de aplicação."));
    ClientOf<protocol::db_geral::DbGeralClient>(*m_server)->GravaRelatorio(fileName, QString::fromUtf8(definition));
}

void TdtmDBGeral::open(const Config &config)
{
    close();
    m_config = config;
    QSqlDatabase db;
    switch (config.kind) {
    case DatabaseKind::SQLite: {
        const QFileInfo file(config.database);
        // Checked before addDatabase(), so this refusal leaves no connection registered.
        if (!file.isFile())
            refuse(QStringLiteral("O banco de dados %1 não foi encontrado.").arg(config.database));
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
        db.setDatabaseName(file.absoluteFilePath());
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        break;
    }
    case DatabaseKind::PostgreSQL:
        db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_connection);
        db.setDatabaseName(config.database);
        db.setHostName(config.host);
        db.setPort(config.port);
        db.setUserName(config.user);
        break;
    default: refuse(QStringLiteral("Este sistema não tem driver para o tipo de banco de dados configurado."));
    }
    if (!db.isValid() || !db.open()) {
        const QString why = db.lastError().text();
        // Qt wants no handle left when a connection is removed, so db is emptied first; the error
        // text is read before that, while the handle still has it.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connection);
        refuse(QStringLiteral("Não foi possível abrir o banco de dados %1: %2").arg(config.database, why));
    }
    if (config.kind == DatabaseKind::PostgreSQL) {
        QSqlQuery q(db);
        // dates are local wall-clock values: the session compares them in this machine's zone,
        // as the server's sessions do
        q.prepare(QStringLiteral("SELECT set_config('TimeZone', ?, false)"));
        q.addBindValue(QString::fromUtf8(QTimeZone::systemTimeZoneId()));
        // The second statement runs only if the first succeeded, so lastError() belongs to the one
        // that failed.
        if (!q.exec() || !q.exec(QStringLiteral("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY"))) {
            const QString why = q.lastError().text();
            // The query also holds the connection, so it is released before db.
            q = QSqlQuery();
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(m_connection);
            refuse(QStringLiteral("Não foi possível abrir o banco de dados %1 só para leitura: %2")
                       .arg(config.database, why));
        }
    }
}

// May be called repeatedly or with nothing open. The inner block ends the local handle before
// removeDatabase(); copies obtained from database() should be gone by then too.
void TdtmDBGeral::close()
{
    delete m_server;
    m_server = nullptr;
    if (!QSqlDatabase::contains(m_connection))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

bool TdtmDBGeral::isOpen() const
{
    // Through the server this is true from openThroughServer() on, before the first query
    // connects. The false argument keeps the check from opening a closed connection.
    return m_server || (QSqlDatabase::contains(m_connection) && QSqlDatabase::database(m_connection, false).isOpen());
}

QSqlDatabase TdtmDBGeral::database() const { return QSqlDatabase::database(m_connection, false); }

TdtmDBGeral &dtmDBGeral()
{
    TdtmDBGeral *db = Services::current() ? Services::current()->database() : nullptr;
    if (!db || !db->isOpen())
        refuse(QStringLiteral("O banco de dados não está configurado nesta estação."));
    return *db;
}

} // namespace host
