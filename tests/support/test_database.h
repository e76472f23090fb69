#pragma once
// A fresh database for one test run: a file in a temporary folder, or a new database on the
// PostgreSQL that PLANNING_TEST_PG names (conninfo "host=... port=... user=... dbname=..."),
// dropped again at the end.

#include "server/settings.h"

#include <QMap>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

class TestDatabase {
public:
    static bool postgresConfigured();
    // A "backend" column with the rows "sqlite" and "postgres", for a _data() function.
    static void addBackendRows();
    // Why backend cannot be tested here (to QSKIP with), empty when it can.
    static QString unavailable(const QString &backend);

    explicit TestDatabase(const QString &backend); // "sqlite" or "postgres"
    ~TestDatabase();

    bool ok() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    QString backend() const { return m_backend; }
    QString sqlitePath() const { return m_path; }
    QString postgresName() const { return m_name; } // the database created on PostgreSQL
    QString dir() const { return m_dir.path(); }    // a temporary folder of this database's own

    QStringList args() const;                  // the planning-server options that reach this database
    QProcessEnvironment env() const;           // the environment, with the password if there is one
    server::DatabaseSettings settings() const; // the same database, for a direct connection

private:
    bool admin(const QString &statement);

    QString m_backend;
    QTemporaryDir m_dir;
    QString m_path;
    QMap<QString, QString> m_conninfo;
    QString m_name;
    QString m_error;
};
