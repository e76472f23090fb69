#pragma once
// Device tokens: after a successful login the server hands the workstation a token signed
// with a key of its own (HMAC-SHA256), naming the operator, when it was issued and the
// operator's password as it was then (a digest of the stored hash). A login that presents a
// valid one is the operator's own workstation: it skips the address throttle and the
// operator's lock (an attacker can push those onto anyone) and is counted on its own, so a
// flood of wrong passwords from elsewhere cannot keep the operator out. A token ends with its
// lifetime, with a new password, and with a new key (every token at once).

#include <QByteArray>
#include <QString>

#include <optional>

namespace server {

class Storage;

class DeviceTokens {
public:
    struct Device {
        QString operatorCode;
        QString passwordEpoch; // digest of the stored hash when the token was issued
        QString id;            // the token's own random part: its failures are counted under it
    };

    // key: at least 32 bytes; lifetimeSeconds: how long a token lasts after it is issued.
    DeviceTokens(QByteArray key, qint64 lifetimeSeconds);

    // The server's signing key, made once with random bytes and kept in the database
    // (server_secret), so that every server behind a balancer accepts the others' tokens.
    static QByteArray loadKey(Storage &storage);
    static QString passwordEpoch(const QString &passwordHash);

    QString issue(const QString &operatorCode, const QString &passwordHash, qint64 now) const;
    // The device a token names, when its signature holds and it has not expired. Checks no
    // password: the caller compares passwordEpoch with the stored hash. Cheap: no database.
    std::optional<Device> check(const QString &token, qint64 now) const;

private:
    QByteArray mac(const QByteArray &payload) const;

    QByteArray m_key;
    qint64 m_lifetime;
};

} // namespace server
