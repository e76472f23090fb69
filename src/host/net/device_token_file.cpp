/*
 * Keeps one token per server and operator in an INI file, reading and writing it through
 * QSettings. The file is opened anew for every lookup and every store, so an instance holds
 * nothing but the path.
 */
#include "device_token_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace host {

namespace {

// Leaves a single slash, which QSettings takes as the group separator: "srv:8080" with operator
// "a/b" gives "srv:8080/a_b".
QString keyOf(const QString &server, const QString &operador)
{
    // QSettings keys: no slashes or backslashes inside a part
    QString s = server;
    s.replace(u'/', u'_').replace(u'\\', u'_');
    QString o = operador;
    o.replace(u'/', u'_').replace(u'\\', u'_');
    return s + u'/' + o;
}

} // namespace

QString DeviceTokenFile::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QStringLiteral("/device-tokens.ini");
}

QString DeviceTokenFile::token(const QString &server, const QString &operador) const
{
    if (m_path.isEmpty() || !QFileInfo::exists(m_path))
        return {};
    const QSettings file(m_path, QSettings::IniFormat);
    return file.value(keyOf(server, operador)).toString();
}

void DeviceTokenFile::store(const QString &server, const QString &operador, const QString &token) const
{
    // An empty token is ignored, so it never erases the one already stored.
    if (m_path.isEmpty() || token.isEmpty())
        return;
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    // made the user's alone before anything is written to it
    if (!QFileInfo::exists(m_path)) {
        // Creating the empty file first lets the permissions be set before QSettings writes the
        // token.
        QFile created(m_path);
        if (created.open(QIODevice::WriteOnly))
            created.close();
    }
    QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner);
    QSettings file(m_path, QSettings::IniFormat);
    file.setValue(keyOf(server, operador), token);
    file.sync();
}

} // namespace host
