/*
 * Builds the fixture in the order its parts depend on: a database, the server's own init command
 * on it, the test's rows over a direct connection, then the running server. The first step that
 * fails ends the set-up and returns its message.
 */
#include "planning_fixture.h"

#include "server/crypto.h"

#include <QRegularExpression>

QString PlanningFixture::setUp(const QString &backend, const QStringList &statements)
{
    m_db = std::make_unique<TestDatabase>(backend);
    if (!m_db->ok())
        return m_db->error();
    const CommandResult r = ServerProcess::run(QStringList{QStringLiteral("init")} + m_db->args(), {}, m_db->env());
    if (r.exitCode != 0)
        return QStringLiteral("init failed: ") + r.err;
    try {
        server::crypto::initialise();
        m_storage = std::make_unique<server::Storage>(m_db->settings(), QStringLiteral("fixture-") + backend);
        static const QRegularExpression hashMark(QStringLiteral("\\{HASH:([^}]*)\\}"));
        for (QString sql : statements) {
            // Searches again from the start after each replacement, so several marks in one
            // statement each get their own hash.
            for (QRegularExpressionMatch m = hashMark.match(sql); m.hasMatch(); m = hashMark.match(sql))
                sql.replace(m.capturedStart(), m.capturedLength(), server::crypto::hashPassword(m.captured(1).toUtf8()));
            m_storage->exec(sql);
        }
    } catch (const std::exception &e) {
        return QStringLiteral("fixture: ") + QString::fromUtf8(e.what());
    }
    m_server = std::make_unique<ServerProcess>();
    if (!m_server->start(m_db->args(), m_db->env()))
        return m_server->errorText();
    return {};
}
