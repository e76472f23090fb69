#pragma once
// Password hashes (argon2id), session tokens and their digests, random passwords.

#include <QByteArray>
#include <QString>

#include <mutex>

namespace server::crypto {

// Throws std::runtime_error when libsodium cannot start or runs out of memory.
void initialise();

QString hashPassword(const QByteArray &password); // argon2id, interactive limits
bool verifyPassword(const QString &hash, const QByteArray &password);

QString newSessionToken();                 // 32 random bytes, base64url without padding
QString tokenDigest(const QString &token); // SHA-256, lower-case hex
QString randomPassword();                  // 16 characters, base64url alphabet

// Verifies the password of an operator who may not exist: for an unknown one (empty hash) it
// verifies against a hash made once on first use, so that a wrong code costs the same time
// as a wrong password, and answers false. Thread-safe.
class PasswordVerifier {
public:
    bool verify(const QString &hash, const QByteArray &password);

private:
    std::once_flag m_once;
    QString m_dummyHash;
};

} // namespace server::crypto
