#pragma once
// A real planning-server on a temporary SQLite database holding a small company: two
// operators (ANA may cancel approvals, BIA may not), three branches, cost types and the
// planning parameters of branch 0001 only.

#include "test_server.h"

#include "host/context/session.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <memory>

class ModuleFixture {
public:
    // Empty on success, else why the set-up failed.
    // environment: variables of the server process (its SMTP server, for one).
    QString setUp(const QList<std::pair<QString, QString>> &environment = {});

    // The menus of the approval screen's tests, around today (T) and its next month (N):
    //   branch 0004 "Leste" of ANA approves only menus without contract violations; group
    //   CAPITAIS holds 0001 and 0004, group NORTE holds 0002;
    //   month N: 0001/00001 open (limit T+10), 0001/00004 approved by ANA and by headquarters,
    //   0001/00005 on its limit day, 0002/00001 one day past it, 0004/00001 breaking its
    //   restriction, 0004/00002 restricted but within it;
    //   month N+1: first row past its limit, 0001/00004 approved by headquarters and past its
    //   limit, then an open one; month N+2: first row approved by
    //   headquarters, the next open;
    //   March 2024: 0001/00001, limit 15/03/2024, approved by ANA on 15/03/2024 at 14:32.
    static QStringList approvalMenus(QDate today);
    // Costs of next month (after approvalMenus) under the branch's cost type 03: 0001/00001 has
    // no target (inside), 0001/00005 plans nothing against a standard of 10 with tolerances of
    // 5 % (outside), the menus of 0004 have no target. BIA holds the release right; no group is
    // named in LCMR yet.
    static QStringList costTargets();
    // Branch 0009 of ANA with rows services, each with a menu in January 2030.
    static QStringList manyMenus(int rows);

    // Runs statements on the database directly (a writable connection of the test's own).
    QString exec(const QStringList &statements) const;
    // The rows a query returns, each row's values joined by blanks (a null as "-").
    QStringList rows(const QString &sql) const;
    // A session of the operator on the running server; an empty session when refused.
    host::Session login(const QString &operador, const QString &filial, bool moduFili = false) const;
    static QString passwordOf(const QString &operador);

    TestServer &server() { return *m_server; }
    QString database() const { return m_server->database(); }

private:
    std::unique_ptr<TestServer> m_server;
};
