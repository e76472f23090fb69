/*
 * Runs a server's start-up on the thread it will live on, carrying a failure back to the caller as
 * text, and writes listening addresses the way a URL needs them.
 */
#include "server/web/http_thread.h"

#include <QObject>

#include <stdexcept>

namespace server::web {

void setUpOnThread(QObject *context, const QString &what, const std::function<void()> &setUp,
                   const std::function<void()> &cleanUp)
{
    QString failure;
    // The call blocks, so the caller must be on another thread than context's, whose event loop
    // must be running; otherwise it would wait for ever.
    QMetaObject::invokeMethod(
        context,
        [&] {
            try {
                setUp();
            } catch (const std::exception &e) {
                cleanUp();
                failure = what + QStringLiteral(": ") + QString::fromUtf8(e.what());
            }
        },
        Qt::BlockingQueuedConnection);
    if (!failure.isEmpty())
        throw std::runtime_error(failure.toStdString());
}

QString urlHost(const QHostAddress &a)
{
    if (a == QHostAddress(QHostAddress::LocalHost))
        return QStringLiteral("localhost");
    return a.protocol() == QAbstractSocket::IPv6Protocol ? QLatin1Char('[') + a.toString() + QLatin1Char(']')
                                                         : a.toString();
}

} // namespace server::web
