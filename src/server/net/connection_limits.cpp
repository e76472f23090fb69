/*
 * Counts open connections in total and per peer under one mutex. acquire() checks both caps and
 * raises both counts in one locked step, so concurrent callers cannot overshoot, and a slot's
 * destructor lowers them again through release().
 */
#include "server/net/connection_limits.h"

#include <sys/socket.h>

namespace server {

QHostAddress peerAddressOf(qintptr descriptor)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(int(descriptor), reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return {};
    return QHostAddress(reinterpret_cast<const sockaddr *>(&address));
}

std::shared_ptr<void> ConnectionLimits::acquire(const QString &peer)
{
    {
        std::lock_guard lock(m_mutex);
        int &mine = m_byPeer[peer];
        if (m_open >= m_total || mine >= m_perPeer) {
            // The lookup above has just inserted a zero for an unknown peer; removing it keeps
            // refused addresses from piling up.
            if (mine == 0)
                m_byPeer.remove(peer);
            return nullptr;
        }
        ++mine;
        ++m_open;
    }
    return std::shared_ptr<Slot>(new Slot{shared_from_this(), peer});
}

int ConnectionLimits::open() const
{
    std::lock_guard lock(m_mutex);
    return m_open;
}

void ConnectionLimits::release(const QString &peer)
{
    std::lock_guard lock(m_mutex);
    --m_open;
    auto it = m_byPeer.find(peer);
    if (it != m_byPeer.end() && --*it <= 0)
        m_byPeer.erase(it);
}

} // namespace server
