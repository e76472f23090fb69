#include "server/net/listener.h"

#include "server/call/call_log.h"
#include "server/net/io_thread.h"
#include "server/net/socket_server.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>

#include <unistd.h>

#include <stdexcept>

namespace server {

namespace {

std::runtime_error failure(const QString &message)
{
    return std::runtime_error(message.toStdString());
}

QSslConfiguration tlsConfiguration(const Settings &s)
{
    if (s.tlsCert.isEmpty() || s.tlsKey.isEmpty())
        throw failure(QStringLiteral("TLS needs both a certificate and a key file"));
    if (!QSslSocket::supportsSsl())
        throw failure(QStringLiteral("TLS is not available: no TLS backend in Qt"));
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(s.tlsCert, QSsl::Pem);
    if (chain.isEmpty())
        throw failure(QStringLiteral("no PEM certificate in %1").arg(s.tlsCert));
    QFile keyFile(s.tlsKey);
    if (!keyFile.open(QIODevice::ReadOnly))
        throw failure(QStringLiteral("cannot read the TLS key %1: %2").arg(s.tlsKey, keyFile.errorString()));
    const QByteArray pem = keyFile.readAll();
    QSslKey key;
    for (QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec}) {
        key = QSslKey(pem, algorithm, QSsl::Pem, QSsl::PrivateKey);
        if (!key.isNull())
            break;
    }
    if (key.isNull())
        throw failure(QStringLiteral("no unencrypted RSA or EC private key in %1").arg(s.tlsKey));
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificateChain(chain);
    config.setPrivateKey(key);
    config.setPeerVerifyMode(QSslSocket::VerifyNone);  // clients prove themselves by logging in
    config.setProtocol(QSsl::TlsV1_2OrLater);
    return config;
}

} // namespace

Listener::Listener(const Settings &settings, const Dispatcher &dispatcher, WorkerPool &pool, CallLog &log,
                   QObject *parent)
    : QObject(parent), m_settings(settings), m_log(log)
{
    // the I/O threads run only quick calls: fewer are enough
    for (int i = 0; i < qMax(2, settings.workerThreads() / 2); ++i) {
        m_threads.push_back(std::make_unique<IoThread>(i, settings, dispatcher, pool, log));
        connect(m_threads.back().get(), &IoThread::drained, this, &Listener::threadDrained, Qt::QueuedConnection);
    }
}

Listener::~Listener()
{
    stopThreads();
}

void Listener::listen()
{
    if (m_settings.tlsEnabled())
        m_tls = std::make_unique<QSslConfiguration>(tlsConfiguration(m_settings));
    m_server = std::make_unique<SocketServer>([this](qintptr descriptor) { accept(descriptor); });
    if (!m_server->listen(m_settings.listenAddress, m_settings.listenPort))
        throw failure(QStringLiteral("cannot listen on %1:%2: %3")
                          .arg(m_settings.listenAddress.toString())
                          .arg(m_settings.listenPort)
                          .arg(m_server->errorString()));
}

QString Listener::address() const
{
    const QHostAddress a = m_server->serverAddress();
    const QString host = a.protocol() == QAbstractSocket::IPv6Protocol ? QLatin1Char('[') + a.toString() + QLatin1Char(']')
                                                                        : a.toString();
    return host + QLatin1Char(':') + QString::number(m_server->serverPort());
}

quint16 Listener::port() const
{
    return m_server->serverPort();
}

void Listener::accept(qintptr descriptor)
{
    if (m_shuttingDown) {
        ::close(int(descriptor));
        return;
    }
    m_threads[m_next++ % m_threads.size()]->adopt(descriptor, m_tls.get());
}

void Listener::shutdown()
{
    if (m_shuttingDown)
        return;
    m_shuttingDown = true;
    if (m_server)
        m_server->close();
    m_log.event(QStringLiteral("stopping: finishing the calls in flight"));
    for (const auto &t : m_threads)
        t->drain();
}

void Listener::threadDrained()
{
    if (++m_drainedThreads == int(m_threads.size()))
        Q_EMIT drained();
}

void Listener::stopThreads()
{
    for (const auto &t : m_threads)
        t->stop();
}

} // namespace server
