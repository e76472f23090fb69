#pragma once
// The device tokens this workstation holds, one per server and operator: the server hands
// one out at each login, and a login that presents it is known to come from the operator's
// own workstation (a flood of wrong passwords from elsewhere does not keep it out). Kept in
// a file of the user's alone (0600); the token is no password, it only vouches for the
// workstation.

#include <QString>

namespace host {

class DeviceTokenFile {
public:
    explicit DeviceTokenFile(QString path) : m_path(std::move(path)) {}
    // The file beside the host's own settings.
    static QString defaultPath();

    QString token(const QString &server, const QString &operador) const; // empty: none
    void store(const QString &server, const QString &operador, const QString &token) const;

private:
    QString m_path;
};

} // namespace host
