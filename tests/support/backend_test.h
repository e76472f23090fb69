#pragma once
// The base of a test whose cases run on SQLite and on PostgreSQL (the rows "sqlite" and
// "postgres" of initTestCase_data; the second skipped when PLANNING_TEST_PG is unset).
// One PlanningFixture per back-end, set up when its first case runs and kept for the rest
// of the run; a set-up that failed is not retried, every later case gets its message.
// A derived test does not define init() or initTestCase_data(); it states its fixture
// through the virtual functions below.

#include "planning_fixture.h"

#include "wire/message.h"

#include <QObject>

#include <map>

class BackendTest : public QObject {
    Q_OBJECT

protected:
    // What the fixture's database holds beyond the schema (see PlanningFixture::setUp).
    virtual QStringList fixtureStatements() const { return {}; }
    // Before the fixture's server starts: operators, its environment.
    virtual QString prepareServer(TestServer &) { return {}; }
    // Each case's own set-up, once its back-end's fixture is current; QVERIFY may fail it.
    virtual void initCase() {}

    QString backend() const { return m_backend; }
    PlanningFixture &fixture() { return *m_current->fixture; }

    // A call on a new connection to the current fixture as op, who logs in once per back-end.
    wire::Reply callAs(const QString &op, const QString &password, const QString &module, const QString &method,
                       const wire::ValueList &args);

private Q_SLOTS:
    void initTestCase_data();
    void init();
    void cleanupTestCase(); // stops the servers and drops the databases before the end

private:
    struct Entry {
        std::unique_ptr<PlanningFixture> fixture;
        QString error;
        std::map<QString, QString> tokens; // per operator
    };
    std::map<QString, Entry> m_entries;
    Entry *m_current = nullptr;
    QString m_backend;
};
