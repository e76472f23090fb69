/*
 * Turns two file paths into a server-side QSslConfiguration, testing each precondition in turn so
 * that the first problem ends the call with a readable exception.
 */
#include "server/net/tls_config.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>

#include <stdexcept>

namespace server {

namespace {

std::runtime_error failure(const QString &message) { return std::runtime_error(message.toStdString()); }

} // namespace

QSslConfiguration tlsConfiguration(const QString &certFile, const QString &keyPath)
{
    if (certFile.isEmpty() || keyPath.isEmpty())
        throw failure(QStringLiteral("TLS needs both a certificate and a key file"));
    if (!QSslSocket::supportsSsl())
        throw failure(QStringLiteral("TLS is not available: no TLS backend in Qt"));
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(certFile, QSsl::Pem);
    if (chain.isEmpty())
        throw failure(QStringLiteral("no PEM certificate in %1").arg(certFile));
    QFile keyFile(keyPath);
    if (!keyFile.open(QIODevice::ReadOnly))
        throw failure(QStringLiteral("cannot read the TLS key %1: %2").arg(keyPath, keyFile.errorString()));
    const QByteArray pem = keyFile.readAll();
    QSslKey key;
    // QSslKey has to be told the algorithm, so the same PEM bytes are tried as RSA and then as EC;
    // the first that parses wins, and when neither does the key stays null for the check below.
    for (QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec}) {
        key = QSslKey(pem, algorithm, QSsl::Pem, QSsl::PrivateKey);
        if (!key.isNull())
            break;
    }
    if (key.isNull())
        throw failure(QStringLiteral("no unencrypted RSA or EC private key in %1").arg(keyPath));
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // The server's own certificate has to come first in the file, with any intermediates after it.
    config.setLocalCertificateChain(chain);
    config.setPrivateKey(key);
    config.setPeerVerifyMode(QSslSocket::VerifyNone); // clients prove themselves by logging in
    config.setProtocol(QSsl::TlsV1_2OrLater);
    return config;
}

} // namespace server
