#include "server/crypto.h"

#include <sodium.h>

#include <cstring>
#include <stdexcept>

namespace server::crypto {

void initialise()
{
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium could not be initialised");
}

QString hashPassword(const QByteArray &password)
{
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, password.constData(), quint64(password.size()), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13)
        != 0)
        throw std::runtime_error("out of memory while hashing a password");
    return QString::fromLatin1(out);
}

bool verifyPassword(const QString &hash, const QByteArray &password)
{
    const QByteArray h = hash.toLatin1();
    // The buffer below needs room for a terminating zero, so a string of the full length is
    // refused like an empty one.
    if (h.isEmpty() || h.size() >= crypto_pwhash_STRBYTES)
        return false;
    char str[crypto_pwhash_STRBYTES] = {};
    memcpy(str, h.constData(), size_t(h.size()));
    return crypto_pwhash_str_verify(str, password.constData(), quint64(password.size())) == 0;
}

QString newSessionToken()
{
    QByteArray bytes(32, Qt::Uninitialized);
    randombytes_buf(bytes.data(), size_t(bytes.size()));
    const QString token =
        QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    sodium_memzero(bytes.data(), size_t(bytes.size()));
    return token;
}

QString tokenDigest(const QString &token)
{
    const QByteArray in = token.toUtf8();
    unsigned char out[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(out, reinterpret_cast<const unsigned char *>(in.constData()), quint64(in.size()));
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(out), sizeof out).toHex());
}

QString randomPassword()
{
    // 12 bytes are 96 bits, which at 6 bits per character give 16 characters and no padding.
    QByteArray bytes(12, Qt::Uninitialized);
    randombytes_buf(bytes.data(), size_t(bytes.size()));
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool PasswordVerifier::verify(const QString &hash, const QByteArray &password)
{
    if (!hash.isEmpty())
        return verifyPassword(hash, password);
    // Threads that meet here wait until the first has finished the hash, so none reads it half
    // made.
    std::call_once(m_once, [this] { m_dummyHash = hashPassword(randomPassword().toUtf8()); });
    verifyPassword(m_dummyHash, password);
    return false;
}

} // namespace server::crypto
