/*
 * Builds the test's world in a fixed order: create the database, run the statements over a direct
 * connection, let the prepare step work, and only then start the server, so that it comes up on
 * complete data. The first failing step ends the set-up with its message. setUp() must come before
 * the accessors, since they go through m_server.
 */
#include "planning_fixture.h"

#include "server/crypto.h"

#include <QRegularExpression>

QString PlanningFixture::setUp(const QString &backend, const QStringList &statements, const Prepare &prepare)
{
    m_server = std::make_unique<TestServer>(backend);
    if (!m_server->init())
        return m_server->error();
    try {
        server::crypto::initialise();
        static const QRegularExpression hashMark(QStringLiteral("\\{HASH:([^}]*)\\}"));
        for (QString sql : statements) {
            // Searches again from the start after each replacement, because the hash differs in
            // length from its mark and shifts what follows.
            for (QRegularExpressionMatch m = hashMark.match(sql); m.hasMatch(); m = hashMark.match(sql))
                sql.replace(m.capturedStart(), m.capturedLength(),
                            server::crypto::hashPassword(m.captured(1).toUtf8()));
            storage().exec(sql);
        }
    } catch (const std::exception &e) {
        return QStringLiteral("fixture: ") + QString::fromUtf8(e.what());
    }
    if (prepare) {
        if (const QString failed = prepare(*m_server); !failed.isEmpty())
            return failed;
    }
    if (!m_server->start())
        return m_server->error();
    return {};
}

server::Storage &PlanningFixture::storage()
{
    if (!m_storage)
        m_storage =
            std::make_unique<server::Storage>(database().settings(), QStringLiteral("fixture-") + database().backend());
    return *m_storage;
}
