#pragma once
// Tells the service manager how the server is doing: datagrams such as "READY=1",
// "STOPPING=1" and "WATCHDOG=1" to the AF_UNIX socket that NOTIFY_SOCKET names (a path, or
// an abstract name written with a leading '@'). Without NOTIFY_SOCKET it does nothing.

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>

namespace server {

class ServiceNotifier {
public:
    explicit ServiceNotifier(const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment());
    ~ServiceNotifier();
    ServiceNotifier(const ServiceNotifier &) = delete;
    ServiceNotifier &operator=(const ServiceNotifier &) = delete;

    bool enabled() const { return !m_address.isEmpty(); }
    // One datagram of NAME=VALUE lines. False, with error() set, when it could not be sent.
    bool notify(const QByteArray &state);
    QString error() const { return m_error; }

    // How often to send WATCHDOG=1, in ms (half the manager's WATCHDOG_USEC), when the
    // watchdog is on for this process; 0 when it is not.
    int watchdogInterval() const { return m_watchdogInterval; }

private:
    QByteArray m_address; // as given, '@' for an abstract name
    int m_fd = -1;
    int m_watchdogInterval = 0;
    QString m_error;
};

} // namespace server
