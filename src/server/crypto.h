#pragma once
// Password hashes (argon2id), session tokens and their digests, random passwords.

#include <QByteArray>
#include <QString>

namespace server::crypto {

// Throws std::runtime_error when libsodium cannot start or runs out of memory.
void initialise();

QString hashPassword(const QByteArray &password);  // argon2id, interactive limits
bool verifyPassword(const QString &hash, const QByteArray &password);

QString newSessionToken();                    // 32 random bytes, base64url without padding
QString tokenDigest(const QString &token);    // SHA-256, lower-case hex
QString randomPassword();                     // 16 characters, base64url alphabet

} // namespace server::crypto
