/*
 * use() points m_current at a backend's entry and callAs() goes through that pointer, so a
 * successful use() must come first; after a failed one the pointer is null.
 */
#include "backend_fixtures.h"

#include "test_client.h"

QString BackendFixtures::use(const QString &backend, const QStringList &statements)
{
    // A std::map keeps its nodes in place, so m_current stays valid when another backend is added.
    Entry &e = m_entries[backend];
    if (!e.fixture) {
        e.fixture = std::make_unique<PlanningFixture>();
        e.error = e.fixture->setUp(backend, statements);
    }
    m_current = e.error.isEmpty() ? &e : nullptr;
    return e.error;
}

wire::Reply BackendFixtures::callAs(const QString &op, const QString &password, const QString &module,
                                    const QString &method, const wire::ValueList &args)
{
    TestClient c;
    if (!c.connectTo(current().port()))
        return wire::Reply{0, {}, QStringLiteral("transport"), QStringLiteral("no connection")};
    QString &token = m_current->tokens[op];
    if (token.isEmpty())
        token = c.login(op, password);
    return c.call(module, method, args, token);
}
