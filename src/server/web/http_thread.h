#pragma once
// What the board and the metrics endpoint share: each serves HTTP on a thread of its own.

#include <QHostAddress>
#include <QString>

#include <functional>

class QObject;

namespace server::web {

// Runs setUp on context's thread and waits for it. When it throws, runs cleanUp there too and
// throws std::runtime_error with the message, after "what: ".
void setUpOnThread(QObject *context, const QString &what, const std::function<void()> &setUp,
                   const std::function<void()> &cleanUp);

// The host part of a URL for a listening address: "localhost" for loopback, IPv6 in brackets.
QString urlHost(const QHostAddress &address);

} // namespace server::web
