/*
 * Maps the host's remembered values to and from QSettings keys, and answers two questions derived
 * from them: whether an operator uses branch mode, and which folders hold modules. load() and
 * save() must use the same key for each field, or a value would not come back on the next run.
 */
#include "host_settings.h"

#include <QDir>
#include <QSettings>

namespace hostapp {

// Starts from a default object and passes its members as fallbacks, so defaults are kept in the
// struct alone. Keys read without a fallback come back empty when absent.
HostSettings HostSettings::load(QSettings &s)
{
    HostSettings h;
    h.serverHost = s.value(QStringLiteral("server/host"), h.serverHost).toString();
    h.serverPort = s.value(QStringLiteral("server/port"), h.serverPort).toInt();
    h.useTls = s.value(QStringLiteral("server/tls"), h.useTls).toBool();
    h.caFile = s.value(QStringLiteral("server/caFile")).toString();
    h.operador = s.value(QStringLiteral("login/operator")).toString();
    h.filial = s.value(QStringLiteral("login/branch")).toString();
    h.branchModeOperators = s.value(QStringLiteral("login/branchModeOperators")).toStringList();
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
    s.setValue(QStringLiteral("login/language"), idioma);
    s.setValue(QStringLiteral("ui/locale"), locale);
    // An empty value is not written, so a key already in the store keeps its old content. The
    // database keys below follow the same rule as a group, governed by the driver.
    if (!modulesDir.isEmpty())
        s.setValue(QStringLiteral("modules/dir"), modulesDir);
    if (!databaseDriver.isEmpty()) {
        s.setValue(QStringLiteral("database/driver"), databaseDriver);
        s.setValue(QStringLiteral("database/name"), databaseName);
        s.setValue(QStringLiteral("database/host"), databaseHost);
        s.setValue(QStringLiteral("database/port"), databasePort);
        s.setValue(QStringLiteral("database/user"), databaseUser);
    }
    s.sync();
}

// The comparison is case-sensitive on the stored side, so it relies on setBranchMode() keeping the
// names in upper case.
bool HostSettings::branchModeOf(const QString &operador) const
{
    return branchModeOperators.contains(operador.toUpper());
}

void HostSettings::setBranchMode(const QString &operador, bool on)
{
    const QString op = operador.toUpper();
    // Removing first keeps each operator at most once, however often the mode is switched on.
    branchModeOperators.removeAll(op);
    if (on)
        branchModeOperators.append(op);
}

QStringList HostSettings::moduleDirs(const QString &applicationDir) const
{
    if (!modulesDir.isEmpty())
        return {QDir(modulesDir).absolutePath()};
    // For an application in /opt/app/bin this gives /opt/app/bin and then /opt/app/lib. A
    // configured folder replaces both rather than being added to them.
    const QDir app(applicationDir);
    return {app.absolutePath(), QDir::cleanPath(app.absoluteFilePath(QStringLiteral("../lib")))};
}

} // namespace hostapp
