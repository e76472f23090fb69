#pragma once
// A real planning-server on a temporary SQLite database holding a small company: two
// operators (ANA may cancel approvals, BIA may not), three branches, cost types and the
// planning parameters of branch 0001 only.

#include "server_process.h"

#include "host/services/session.h"

#include <QString>
#include <QStringList>

#include <memory>

class ModuleFixture {
public:
    // Empty on success, else why the set-up failed.
    QString setUp();

    // Runs statements on the database directly (a writable connection of the test's own).
    QString exec(const QStringList &statements) const;
    // A session of the operator on the running server; an empty session when refused.
    host::Session login(const QString &operador, const QString &filial, bool moduFili = false) const;
    static QString passwordOf(const QString &operador);

    ServerProcess &server() { return *m_server; }
    QString database() const { return m_server->database(); }

private:
    std::unique_ptr<ServerProcess> m_server;
};
