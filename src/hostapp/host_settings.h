#pragma once
// What the host remembers between runs, in the user's settings: the server, the last
// operator and branch, branch mode and where modules are looked for. Never the password.

#include <QString>
#include <QStringList>

class QSettings;

namespace hostapp {

struct HostSettings {
    QString serverHost = QStringLiteral("127.0.0.1");
    int serverPort = 7600;
    bool useTls = false;
    QString caFile;
    QString operador;
    QString filial; // the branch the last operator entered on
    // the operators who last entered in branch mode: each operator's own choice comes back
    QStringList branchModeOperators;
    // "OPERATOR=BRANCH": the branch each operator last entered on, proposed to that operator
    // only (headquarters must never be offered the branch a branch's operator used last)
    QStringList operatorBranches;
    QString idioma = QStringLiteral("PT");
    // The locale of dates, names and Qt's own texts: a name such as "pt_BR" (the language of
    // the screens), or "system" to follow the machine.
    QString locale = QStringLiteral("pt_BR");
    QString modulesDir; // empty: beside the executable, then ../lib, then ../lib/planning/modules
    // Where the host reads its look-ups and report data: empty or "server" through the
    // application server (the default: the workstation needs no database access), or
    // directly and read-only from "sqlite" (databaseName is the file) or "postgres", for a
    // workstation on the database's machine. A PostgreSQL password is never kept here: libpq
    // takes it from the user's .pgpass.
    QString databaseDriver;
    QString databaseName;
    QString databaseHost;
    int databasePort = 5432;
    QString databaseUser;

    static HostSettings load(QSettings &s);
    void save(QSettings &s) const;

    bool branchModeOf(const QString &operador) const;
    void setBranchMode(const QString &operador, bool on);
    // The branch the operator last entered on here; empty when the operator never did.
    QString branchOf(const QString &operador) const;
    void setBranchOf(const QString &operador, const QString &branch);

    // The folders searched for a module, in order.
    QStringList moduleDirs(const QString &applicationDir) const;
};

} // namespace hostapp
