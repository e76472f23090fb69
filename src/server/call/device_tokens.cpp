#include "server/call/device_tokens.h"

#include "server/storage/storage.h"

#include <sodium.h>

#include <stdexcept>

namespace server {

namespace {

constexpr auto Base64 = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
constexpr qsizetype MaxTokenLength = 400;

} // namespace

DeviceTokens::DeviceTokens(QByteArray key, qint64 lifetimeSeconds) : m_key(std::move(key)), m_lifetime(lifetimeSeconds)
{
    if (m_key.size() < 32)
        throw std::invalid_argument("a device token key needs at least 32 bytes");
}

QByteArray DeviceTokens::loadKey(Storage &storage)
{
    const QString name = QStringLiteral("device_token_key");
    const auto stored = [&] {
        QSqlQuery q = storage.exec(QStringLiteral("SELECT secret FROM server_secret WHERE name = ?"), {name});
        return q.next() ? QByteArray::fromHex(q.value(0).toString().toLatin1()) : QByteArray();
    };
    QByteArray key = stored();
    if (key.size() >= 32)
        return key;
    QByteArray fresh(32, Qt::Uninitialized);
    randombytes_buf(fresh.data(), size_t(fresh.size()));
    // two servers starting together: the first key written wins, both read it back
    storage.exec(QStringLiteral("INSERT INTO server_secret (name, secret) VALUES (?, ?) ON CONFLICT (name) DO NOTHING"),
                 {name, QString::fromLatin1(fresh.toHex())});
    sodium_memzero(fresh.data(), size_t(fresh.size()));
    key = stored();
    if (key.size() < 32)
        throw StorageError("the device token key in server_secret is not usable");
    return key;
}

QString DeviceTokens::passwordEpoch(const QString &passwordHash)
{
    const QByteArray in = passwordHash.toLatin1();
    unsigned char out[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(out, reinterpret_cast<const unsigned char *>(in.constData()), quint64(in.size()));
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(out), 12).toBase64(Base64));
}

QByteArray DeviceTokens::mac(const QByteArray &payload) const
{
    QByteArray out(crypto_auth_hmacsha256_BYTES, Qt::Uninitialized);
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char *>(m_key.constData()),
                                size_t(m_key.size()));
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char *>(payload.constData()),
                                  quint64(payload.size()));
    crypto_auth_hmacsha256_final(&state, reinterpret_cast<unsigned char *>(out.data()));
    return out;
}

QString DeviceTokens::issue(const QString &operatorCode, const QString &passwordHash, qint64 now) const
{
    QByteArray id(16, Qt::Uninitialized);
    randombytes_buf(id.data(), size_t(id.size()));
    const QByteArray payload = operatorCode.toUtf8().toBase64(Base64) + '.' + QByteArray::number(now) + '.'
        + passwordEpoch(passwordHash).toLatin1() + '.' + id.toBase64(Base64);
    return QString::fromLatin1(payload + '.' + mac(payload).toBase64(Base64));
}

std::optional<DeviceTokens::Device> DeviceTokens::check(const QString &token, qint64 now) const
{
    if (token.isEmpty() || token.size() > MaxTokenLength)
        return std::nullopt;
    const QByteArray text = token.toLatin1();
    const qsizetype cut = text.lastIndexOf('.');
    if (cut < 0)
        return std::nullopt;
    const QByteArray payload = text.left(cut);
    const QByteArray given = QByteArray::fromBase64(text.mid(cut + 1), Base64);
    const QByteArray expected = mac(payload);
    if (given.size() != expected.size()
        || sodium_memcmp(given.constData(), expected.constData(), size_t(expected.size())) != 0)
        return std::nullopt;
    const QList<QByteArray> parts = payload.split('.');
    if (parts.size() != 4)
        return std::nullopt;
    bool number = false;
    const qint64 issued = parts[1].toLongLong(&number);
    if (!number || issued > now + 300 || now - issued > m_lifetime)
        return std::nullopt;
    return Device{QString::fromUtf8(QByteArray::fromBase64(parts[0], Base64)), QString::fromLatin1(parts[2]),
                  QString::fromLatin1(parts[3])};
}

} // namespace server
