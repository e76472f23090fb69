/*
 * Runs each test case once per back-end row: init() builds or reuses that row's fixture and makes
 * it current, which fixture() and callAs() depend on.
 */
#include "backend_test.h"

#include "test_client.h"

#include <QTest>

void BackendTest::initTestCase_data() { TestDatabase::addBackendRows(); }

void BackendTest::init()
{
    QFETCH_GLOBAL(QString, backend);
    // Cleared first, so a skipped or failed row doesn't leave the previous row's fixture current.
    m_current = nullptr;
    m_backend = backend;
    if (const QString why = TestDatabase::unavailable(backend); !why.isEmpty())
        QSKIP(qPrintable(why));
    Entry &e = m_entries[backend];
    // The fixture is stored before setUp() runs, so a failed set-up also counts as built and its
    // saved error is reported again.
    if (!e.fixture) {
        e.fixture = std::make_unique<PlanningFixture>();
        e.error = e.fixture->setUp(backend, fixtureStatements(),
                                   [this](TestServer &server) { return prepareServer(server); });
    }
    QVERIFY2(e.error.isEmpty(), qPrintable(e.error));
    m_current = &e;
    initCase();
}

void BackendTest::cleanupTestCase()
{
    m_current = nullptr;
    m_entries.clear();
}

wire::Reply BackendTest::callAs(const QString &op, const QString &password, const QString &module,
                                const QString &method, const wire::ValueList &args)
{
    TestClient c;
    if (!c.connectTo(fixture().port()))
        return wire::Reply{0, {}, QStringLiteral("transport"), QStringLiteral("no connection")};
    QString &token = m_current->tokens[op];
    // An empty token means op has no login yet on this back-end; once one is stored, password is
    // ignored.
    if (token.isEmpty())
        token = c.login(op, password);
    return c.call(module, method, args, token);
}
