/*
 * Applies the list from migrations() to the database behind m_storage and records each applied
 * version in schema_version. migrate creates that table first, then takes each migration through
 * lock, check, statements and record in one transaction. currentVersion and pending only read, and
 * take a missing table to mean that nothing has been applied.
 */
#include "server/storage/migrator.h"

#include "server/storage/migrations.h"
#include "server/storage/storage.h"
#include "server/storage/transaction.h"

#include <QSet>

namespace server {

void Migrator::ensureVersionTable()
{
    m_storage.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version ("
                                  " version integer NOT NULL PRIMARY KEY,"
                                  " name varchar(80) NOT NULL,"
                                  " applied_at %1 NOT NULL)")
                       .arg(m_storage.dialect().bigint()));
}

int Migrator::currentVersion()
{
    // Selecting from a table that does not exist would fail, so its presence is checked first.
    const bool exists = m_storage.database().tables().contains(QStringLiteral("schema_version"), Qt::CaseInsensitive);
    if (!exists)
        return 0;
    QSqlQuery q = m_storage.exec(QStringLiteral("SELECT COALESCE(MAX(version), 0) FROM schema_version"));
    return q.next() ? q.value(0).toInt() : 0;
}

int Migrator::latestVersion() { return migrations().isEmpty() ? 0 : migrations().last().version; }

QStringList Migrator::pending()
{
    // Versions are compared one by one, not against the highest, so a gap below it is reported
    // too.
    QSet<int> done;
    if (m_storage.database().tables().contains(QStringLiteral("schema_version"), Qt::CaseInsensitive)) {
        QSqlQuery q = m_storage.exec(QStringLiteral("SELECT version FROM schema_version"));
        while (q.next())
            done.insert(q.value(0).toInt());
    }
    QStringList out;
    for (const Migration &m : migrations()) {
        if (!done.contains(m.version))
            out << QStringLiteral("%1 %2").arg(m.version).arg(m.name);
    }
    return out;
}

QList<int> Migrator::migrate(int upTo)
{
    ensureVersionTable();
    QList<int> applied;
    for (const Migration &m : migrations()) {
        // The list ascends, so the loop can stop at the first version past the limit: with upTo 8
        // it ends at 9. Zero or less sets no limit.
        if (upTo > 0 && m.version > upTo)
            break;
        Transaction tx(m_storage);
        // The lock must come before the check below. Otherwise two processes could both find the
        // version absent and both run its statements.
        if (!m_storage.dialect().isSqlite()) {
            // SQLite's BEGIN IMMEDIATE already serialises writers
            m_storage.exec(QStringLiteral("LOCK TABLE schema_version IN EXCLUSIVE MODE"));
        }
        QSqlQuery done = m_storage.exec(QStringLiteral("SELECT 1 FROM schema_version WHERE version = ?"), {m.version});
        if (done.next())
            continue;
        for (const QString &statement : m.statements(m_storage.dialect()))
            m_storage.exec(statement);
        m_storage.exec(QStringLiteral("INSERT INTO schema_version (version, name, applied_at) VALUES (?, ?, %1)")
                           .arg(m_storage.dialect().nowEpoch()),
                       {m.version, m.name});
        tx.commit();
        // Noted only after the commit, so the result names no migration that was undone.
        applied << m.version;
    }
    return applied;
}

} // namespace server
