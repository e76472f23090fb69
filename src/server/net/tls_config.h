#pragma once
// The server side of TLS, for the binary protocol and the web board alike.

#include <QSslConfiguration>
#include <QString>

namespace server {

// The PEM certificate chain and unencrypted RSA or EC key, TLS 1.2 or later, no client
// certificates. Throws std::runtime_error naming the file that is missing or wrong.
QSslConfiguration tlsConfiguration(const QString &certFile, const QString &keyFile);

} // namespace server
