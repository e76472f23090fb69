#pragma once
// A fresh database (SQLite or PostgreSQL) at the current schema, filled by the test's own
// statements, with the real planning-server serving it; and a direct connection to look at
// what the calls stored.

#include "test_server.h"

#include "server/storage/storage.h"

#include <functional>
#include <memory>

class PlanningFixture {
public:
    // Runs on the initialised database before the server starts (operators, environment);
    // empty on success, else why it failed.
    using Prepare = std::function<QString(TestServer &)>;

    // Empty on success, else why the set-up failed. Statements run in order; "{HASH:pw}"
    // in a statement is replaced by the argon2id hash of pw.
    QString setUp(const QString &backend, const QStringList &statements, const Prepare &prepare = {});

    server::Storage &storage(); // opened on first use when no statement needed it
    quint16 port() const { return m_server->port(); }
    QString serverLog() const { return m_server->process().log(); }
    const TestDatabase &database() const { return m_server->db(); } // to start another server on it
    TestServer &server() { return *m_server; }

private:
    std::unique_ptr<TestServer> m_server;
    std::unique_ptr<server::Storage> m_storage;
};
