#pragma once
// A fresh database (SQLite or PostgreSQL) at the current schema, filled by the test's own
// statements, with the real planning-server serving it; and a direct connection to look at
// what the calls stored.

#include "server_process.h"
#include "test_database.h"

#include "server/storage/storage.h"

#include <memory>

class PlanningFixture {
public:
    // Empty on success, else why the set-up failed. Statements run in order; "{HASH:pw}"
    // in a statement is replaced by the argon2id hash of pw.
    QString setUp(const QString &backend, const QStringList &statements);

    server::Storage &storage() { return *m_storage; }
    quint16 port() const { return m_server->port(); }
    QString serverLog() const { return m_server->log(); }
    const TestDatabase &database() const { return *m_db; }  // to start another server on it

private:
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<server::Storage> m_storage;
    std::unique_ptr<ServerProcess> m_server;
};
