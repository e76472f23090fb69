#pragma once
// Sessions in the database, so that every server process on the same database accepts
// them. The token itself is handed to the client once and never stored: rows are keyed by
// its digest. A session ends at logout or after idleTimeout seconds without a call.

#include <QString>

#include <optional>

namespace server {

class Storage;

class SessionStore {
public:
    struct Session {
        QString operatorCode;
        QString digest;
        bool touchDue = false; // found with laterTouch: touch(digest) must follow
    };

    SessionStore(Storage &storage, int idleTimeout) : m_storage(storage), m_idleTimeout(idleTimeout) {}

    QString open(const QString &operatorCode); // the new token
    // Extends the session's life; with laterTouch, leaves the write that does so to touch(),
    // for a caller that must not write yet.
    std::optional<Session> find(const QString &token, bool laterTouch = false);
    void touch(const QString &digest);
    void close(const QString &digest);
    void purgeExpired();

private:
    Storage &m_storage;
    int m_idleTimeout;
};

} // namespace server
