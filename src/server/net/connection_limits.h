#pragma once
// The caps on open connections, in total and per peer address. acquire() hands out a slot
// that the connection holds for as long as it lives (TLS handshake included); dropping the
// last copy gives the place back. Thread-safe: the listener takes slots, the I/O threads
// drop them.

#include <QHash>
#include <QHostAddress>
#include <QString>

#include <memory>
#include <mutex>

namespace server {

// The address of the peer of an accepted socket descriptor (null if the socket has none).
QHostAddress peerAddressOf(qintptr descriptor);

class ConnectionLimits : public std::enable_shared_from_this<ConnectionLimits> {
public:
    ConnectionLimits(int total, int perPeer) : m_total(total), m_perPeer(perPeer) {}

    // Null when a cap is reached.
    std::shared_ptr<void> acquire(const QString &peer);
    int open() const;

private:
    struct Slot {
        std::shared_ptr<ConnectionLimits> limits; // alive for as long as a slot is
        QString peer;
        ~Slot() { limits->release(peer); }
    };
    void release(const QString &peer);

    const int m_total;
    const int m_perPeer;
    mutable std::mutex m_mutex;
    int m_open = 0;
    QHash<QString, int> m_byPeer;
};

} // namespace server
