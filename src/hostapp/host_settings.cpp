/*
 * Carries the host's settings between a QSettings store and a plain struct, and answers questions
 * about single operators from two string lists. The setters change the struct alone; nothing
 * reaches the store until save. Operators are keyed in upper case in both lists, so the case in
 * which a name is typed makes no difference.
 */
#include "host_settings.h"

#include <QDir>
#include <QSettings>

namespace hostapp {

HostSettings HostSettings::load(QSettings &s)
{
    // A fresh struct supplies the fallbacks, so an absent key keeps the member's default. A key
    // that is present but unreadable does not: a port of "abc" comes out as 0, which the login
    // dialog then raises to 1.
    HostSettings h;
    h.serverHost = s.value(QStringLiteral("server/host"), h.serverHost).toString();
    h.serverPort = s.value(QStringLiteral("server/port"), h.serverPort).toInt();
    h.useTls = s.value(QStringLiteral("server/tls"), h.useTls).toBool();
    h.caFile = s.value(QStringLiteral("server/caFile")).toString();
    h.operador = s.value(QStringLiteral("login/operator")).toString();
    h.filial = s.value(QStringLiteral("login/branch")).toString();
    h.branchModeOperators = s.value(QStringLiteral("login/branchModeOperators")).toStringList();
    h.operatorBranches = s.value(QStringLiteral("login/operatorBranches")).toStringList();
    h.idioma = s.value(QStringLiteral("login/language"), h.idioma).toString();
    h.locale = s.value(QStringLiteral("ui/locale"), h.locale).toString();
    h.modulesDir = s.value(QStringLiteral("modules/dir")).toString();
    h.databaseDriver = s.value(QStringLiteral("database/driver")).toString();
    h.databaseName = s.value(QStringLiteral("database/name")).toString();
    h.databaseHost = s.value(QStringLiteral("database/host")).toString();
    h.databasePort = s.value(QStringLiteral("database/port"), h.databasePort).toInt();
    h.databaseUser = s.value(QStringLiteral("database/user")).toString();
    return h;
}

void HostSettings::save(QSettings &s) const
{
    s.setValue(QStringLiteral("server/host"), serverHost);
    s.setValue(QStringLiteral("server/port"), serverPort);
    s.setValue(QStringLiteral("server/tls"), useTls);
    s.setValue(QStringLiteral("server/caFile"), caFile);
    s.setValue(QStringLiteral("login/operator"), operador);
    s.setValue(QStringLiteral("login/branch"), filial);
    s.setValue(QStringLiteral("login/branchModeOperators"), branchModeOperators);
    s.setValue(QStringLiteral("login/operatorBranches"), operatorBranches);
    s.setValue(QStringLiteral("login/language"), idioma);
    s.setValue(QStringLiteral("ui/locale"), locale);
    // An empty folder is not written, so the store gets no key that merely repeats the default.
    if (!modulesDir.isEmpty())
        s.setValue(QStringLiteral("modules/dir"), modulesDir);
    // The database keys are written as a group, and only when a driver is named; "server" counts
    // as named.
    if (!databaseDriver.isEmpty()) {
        s.setValue(QStringLiteral("database/driver"), databaseDriver);
        s.setValue(QStringLiteral("database/name"), databaseName);
        s.setValue(QStringLiteral("database/host"), databaseHost);
        s.setValue(QStringLiteral("database/port"), databasePort);
        s.setValue(QStringLiteral("database/user"), databaseUser);
    }
    s.sync();
}

bool HostSettings::branchModeOf(const QString &operador) const
{
    // The list is searched with case, so its entries have to be in upper case, as setBranchMode
    // writes them.
    return branchModeOperators.contains(operador.toUpper());
}

void HostSettings::setBranchMode(const QString &operador, bool on)
{
    const QString op = operador.toUpper();
    // Removing first serves both cases: switching off is then done, and switching on cannot leave
    // a duplicate.
    branchModeOperators.removeAll(op);
    if (on)
        branchModeOperators.append(op);
}

QString HostSettings::branchOf(const QString &operador) const
{
    // The equals sign belongs to the prefix so that ANA does not match "ANAB=02"; from "ANA=01"
    // the answer is "01".
    const QString prefix = operador.toUpper() + QLatin1Char('=');
    for (const QString &entry : operatorBranches)
        if (entry.startsWith(prefix))
            return entry.mid(prefix.size());
    // settings of a host that kept only the last operator's branch
    return operador.compare(this->operador, Qt::CaseInsensitive) == 0 ? filial : QString();
}

void HostSettings::setBranchOf(const QString &operador, const QString &branch)
{
    const QString prefix = operador.toUpper() + QLatin1Char('=');
    // One entry per operator remains: setting 03 for "ana" replaces "ANA=01" with "ANA=03" at the
    // end of the list.
    operatorBranches.removeIf([&](const QString &entry) { return entry.startsWith(prefix); });
    operatorBranches.append(prefix + branch);
}

QStringList HostSettings::moduleDirs(const QString &applicationDir) const
{
    // A configured folder replaces the whole default search. A relative one is resolved against
    // the current directory, not the application's.
    if (!modulesDir.isEmpty())
        return {QDir(modulesDir).absolutePath()};
    // cleanPath resolves the ".." in the text alone, without asking the file system: from
    // /opt/app/bin the second folder is /opt/app/lib, whether or not it exists.
    const QDir app(applicationDir);
    // the build tree keeps them in ../lib, an installed host in ../lib/planning/modules
    return {app.absolutePath(), QDir::cleanPath(app.absoluteFilePath(QStringLiteral("../lib"))),
            QDir::cleanPath(app.absoluteFilePath(QStringLiteral("../lib/planning/modules")))};
}

} // namespace hostapp
