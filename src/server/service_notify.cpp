/*
 * Sends state datagrams over a Unix socket to the service manager. The constructor reads the
 * socket address and the watchdog period from the environment once; notify() opens its socket at
 * the first datagram and keeps the descriptor, which the destructor closes. Failures come back as
 * false with the reason in m_error.
 */
#include "server/service_notify.h"

#include <cerrno>
#include <cstddef>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace server {

ServiceNotifier::ServiceNotifier(const QProcessEnvironment &env)
{
    m_address = env.value(QStringLiteral("NOTIFY_SOCKET")).toLocal8Bit();
    if (!m_address.startsWith('/') && !m_address.startsWith('@'))
        m_address.clear(); // only a path or an abstract name
    bool ok = false;
    const qlonglong micros = env.value(QStringLiteral("WATCHDOG_USEC")).toLongLong(&ok);
    const QString pid = env.value(QStringLiteral("WATCHDOG_PID"));
    const bool ours = pid.isEmpty() || pid.toLongLong() == qlonglong(::getpid());
    // Half the period, from microseconds to ms: 30000000 becomes 15000. The lower bound of 1 keeps
    // a tiny period from becoming 0, which means off.
    if (enabled() && ok && micros > 0 && ours)
        m_watchdogInterval = int(qBound<qlonglong>(1, micros / 2000, 24LL * 3600 * 1000));
}

ServiceNotifier::~ServiceNotifier()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool ServiceNotifier::notify(const QByteArray &state)
{
    if (!enabled())
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // An address that just fills sun_path is refused too: a path needs room for its terminating
    // zero.
    if (size_t(m_address.size()) >= sizeof address.sun_path) {
        m_error = QStringLiteral("NOTIFY_SOCKET is too long");
        return false;
    }
    std::memcpy(address.sun_path, m_address.constData(), size_t(m_address.size()));
    // Linux marks an abstract name by a zero first byte.
    if (address.sun_path[0] == '@')
        address.sun_path[0] = '\0';
    // an abstract name is as long as given, a path ends at its terminating zero
    const socklen_t length =
        socklen_t(offsetof(sockaddr_un, sun_path) + size_t(m_address.size()) + (m_address.startsWith('@') ? 0 : 1));
    if (m_fd < 0)
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0
        || ::sendto(m_fd, state.constData(), size_t(state.size()), MSG_NOSIGNAL,
                    reinterpret_cast<const sockaddr *>(&address), length)
            != ssize_t(state.size())) {
        m_error = QStringLiteral("cannot notify the service manager at %1: %2")
                      .arg(QString::fromLocal8Bit(m_address), QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return true;
}

} // namespace server
