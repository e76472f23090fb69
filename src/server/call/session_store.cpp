#include "server/call/session_store.h"

#include "server/crypto.h"
#include "server/storage/storage.h"

#include <sqlite3.h>

namespace server {

QString SessionStore::open(const QString &operatorCode)
{
    const QString token = crypto::newSessionToken();
    const QString now = m_storage.dialect().nowEpoch();
    m_storage.exec(
        QStringLiteral("INSERT INTO server_session (token_hash, cdoperador, created_at, last_used_at, expires_at)"
                       " VALUES (?, ?, %1, %1, %1 + ?)")
            .arg(now),
        {crypto::tokenDigest(token), operatorCode, m_idleTimeout});
    return token;
}

namespace {

// Built once: the look-up runs on every call.
const QString &lookupSql(const Dialect &dialect)
{
    static const auto text = [](const Dialect &d) {
        return QStringLiteral("SELECT cdoperador, %1 - last_used_at FROM server_session"
                              " WHERE token_hash = ? AND expires_at > %1")
            .arg(d.nowEpoch());
    };
    static const QString sqlite = text(Dialect(Dialect::Kind::Sqlite));
    static const QString postgres = text(Dialect(Dialect::Kind::Postgres));
    return dialect.isSqlite() ? sqlite : postgres;
}

} // namespace

std::optional<SessionStore::Session> SessionStore::find(const QString &token, bool laterTouch)
{
    // tokens are 43 characters; anything far off is not worth a digest
    if (token.isEmpty() || token.size() > 128)
        return std::nullopt;
    const QString digest = crypto::tokenDigest(token);
    Session s{QString(), digest};
    qint64 idle = 0;
    if (m_storage.dialect().isSqlite()) {
        // every call looks its session up: straight through SQLite, no driver values per call
        const QByteArray key = digest.toLatin1();
        const SqliteStatementLease statement(m_storage, lookupSql(m_storage.dialect()));
        sqlite3_stmt *st = statement.get();
        if (sqlite3_bind_text(st, 1, key.constData(), int(key.size()), SQLITE_STATIC) != SQLITE_OK)
            throwSqliteError(sqlite3_db_handle(st), "binding the session look-up failed");
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_DONE)
            return std::nullopt;
        if (rc != SQLITE_ROW)
            throwSqliteError(sqlite3_db_handle(st), "the session look-up failed");
        s.operatorCode =
            QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)), sqlite3_column_bytes(st, 0));
        idle = sqlite3_column_int64(st, 1);
    } else {
        // one row at most, read once: no row cache to build and tear down on every call
        QSqlQuery &q = m_storage.execCached(lookupSql(m_storage.dialect()), {digest}, true);
        if (!q.next()) {
            q.finish();
            return std::nullopt;
        }
        s.operatorCode = q.value(0).toString();
        idle = q.value(1).toLongLong();
        q.finish();
    }
    // Writing on every call would cost a write per call; the session lives on as long as
    // it is touched well within its timeout.
    if (idle >= qMin(60, m_idleTimeout / 4)) {
        if (laterTouch)
            s.touchDue = true;
        else
            touch(digest);
    }
    return s;
}

void SessionStore::touch(const QString &digest)
{
    const QString now = m_storage.dialect().nowEpoch();
    m_storage.exec(
        QStringLiteral("UPDATE server_session SET last_used_at = %1, expires_at = %1 + ? WHERE token_hash = ?")
            .arg(now),
        {m_idleTimeout, digest});
}

void SessionStore::close(const QString &digest)
{
    m_storage.exec(QStringLiteral("DELETE FROM server_session WHERE token_hash = ?"), {digest});
}

void SessionStore::purgeExpired()
{
    m_storage.exec(
        QStringLiteral("DELETE FROM server_session WHERE expires_at <= %1").arg(m_storage.dialect().nowEpoch()));
}

} // namespace server
