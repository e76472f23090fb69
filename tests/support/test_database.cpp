/*
 * Gives each object a database of its own: for SQLite a path in its temporary folder, for
 * PostgreSQL a new database created over an administrative connection and dropped by the
 * destructor. The conninfo from the environment is split once into a map, which the administrative
 * connection, the command-line options, the environment and the direct settings then read, so that
 * they reach the same server. A failed statement leaves its text in m_error, which is what ok()
 * looks at.
 */
#include "test_database.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

bool TestDatabase::postgresConfigured() { return !qEnvironmentVariableIsEmpty("PLANNING_TEST_PG"); }

void TestDatabase::addBackendRows()
{
    QTest::addColumn<QString>("backend");
    QTest::newRow("sqlite") << QStringLiteral("sqlite");
    QTest::newRow("postgres") << QStringLiteral("postgres");
}

QString TestDatabase::unavailable(const QString &backend)
{
    if (backend == QLatin1String("postgres") && !postgresConfigured())
        return QStringLiteral("PLANNING_TEST_PG is not set (e.g. \"host=127.0.0.1 port=55432 user=postgres "
                              "dbname=postgres\"): no PostgreSQL to test against");
    return {};
}

TestDatabase::TestDatabase(const QString &backend) : m_backend(backend)
{
    // SQLite needs just a path here; m_name stays empty, so the destructor has nothing to drop.
    if (backend == QLatin1String("sqlite")) {
        m_path = m_dir.filePath(QStringLiteral("planning.sqlite"));
        return;
    }
    const QString conninfo = qEnvironmentVariable("PLANNING_TEST_PG");
    // Pairs are split at spaces and then at their first "=": "port=55432" gives the key port with
    // the value 55432. A value must therefore hold no space, though it may hold a further "="; a
    // piece without a key is skipped.
    for (const QString &pair : conninfo.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        if (eq > 0)
            m_conninfo.insert(pair.left(eq), pair.mid(eq + 1));
    }
    // generated here, never taken from outside, since a database name cannot be a parameter
    m_name = QStringLiteral("planning_test_%1_%2")
                 .arg(QCoreApplication::applicationPid())
                 .arg(QRandomGenerator::global()->bounded(1000000));
    admin(QStringLiteral("CREATE DATABASE %1").arg(m_name));
}

TestDatabase::~TestDatabase()
{
    // FORCE ends connections still open to the database, which would otherwise make the drop fail.
    if (!m_name.isEmpty())
        admin(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_name));
}

bool TestDatabase::admin(const QString &statement)
{
    const QString connection = QStringLiteral("test-admin");
    bool ok = false;
    {
        // db and q must be gone before removeDatabase() below, hence the inner block: Qt warns
        // about a connection still in use when copies of it are alive.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
        db.setHostName(m_conninfo.value(QStringLiteral("host"), QStringLiteral("127.0.0.1")));
        db.setPort(m_conninfo.value(QStringLiteral("port"), QStringLiteral("5432")).toInt());
        db.setUserName(m_conninfo.value(QStringLiteral("user")));
        db.setPassword(m_conninfo.value(QStringLiteral("password")));
        // This is the database of the conninfo, not m_name: PostgreSQL cannot drop the database a
        // session is connected to.
        db.setDatabaseName(m_conninfo.value(QStringLiteral("dbname"), QStringLiteral("postgres")));
        if (!db.open()) {
            m_error = QStringLiteral("cannot reach PostgreSQL: %1").arg(db.lastError().text());
        } else {
            QSqlQuery q(db);
            ok = q.exec(statement);
            if (!ok)
                m_error = QStringLiteral("%1: %2").arg(statement, q.lastError().text());
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return ok;
}

QStringList TestDatabase::args() const
{
    if (m_backend == QLatin1String("sqlite"))
        return {QStringLiteral("--database"), m_path};
    // The password is left out of the arguments and travels in env(). settings() relies on the
    // strict order of option, then value.
    return {QStringLiteral("--driver"),  QStringLiteral("postgres"),
            QStringLiteral("--pg-host"), m_conninfo.value(QStringLiteral("host"), QStringLiteral("127.0.0.1")),
            QStringLiteral("--pg-port"), m_conninfo.value(QStringLiteral("port"), QStringLiteral("5432")),
            QStringLiteral("--pg-user"), m_conninfo.value(QStringLiteral("user")),
            QStringLiteral("--pg-name"), m_name};
}

QProcessEnvironment TestDatabase::env() const
{
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    const QStringList inherited = e.keys();
    // PLANNING_ variables from the caller's shell would otherwise reach the server under test and
    // change its settings.
    for (const QString &k : inherited) {
        if (k.startsWith(QLatin1String("PLANNING_")) && k != QLatin1String("PLANNING_TEST_PG"))
            e.remove(k);
    }
    if (m_conninfo.contains(QStringLiteral("password")))
        e.insert(QStringLiteral("PLANNING_DATABASE_PASSWORD"), m_conninfo.value(QStringLiteral("password")));
    return e;
}

server::DatabaseSettings TestDatabase::settings() const
{
    server::DatabaseSettings s;
    const QStringList options = args();
    // Reading args() back two at a time keeps a direct connection on the same database as the
    // server. For SQLite that is the path alone; the other settings keep their defaults.
    for (qsizetype i = 0; i + 1 < options.size(); i += 2) {
        const QString &key = options[i];
        const QString &value = options[i + 1];
        if (key == QLatin1String("--database"))
            s.path = value;
        else if (key == QLatin1String("--driver"))
            s.driver = value;
        else if (key == QLatin1String("--pg-host"))
            s.host = value;
        else if (key == QLatin1String("--pg-port"))
            s.port = value.toInt();
        else if (key == QLatin1String("--pg-user"))
            s.user = value;
        else if (key == QLatin1String("--pg-name"))
            s.name = value;
    }
    s.password = m_conninfo.value(QStringLiteral("password"));
    return s;
}
