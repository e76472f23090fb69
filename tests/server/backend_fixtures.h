#pragma once
// One PlanningFixture per backend, set up when a test first asks for it and kept for the
// rest of the run; a set-up that failed is not retried, every later test gets its message.

#include "planning_fixture.h"

#include "wire/message.h"

#include <map>

class BackendFixtures {
public:
    // Makes backend's fixture the current one, setting it up from statements the first time.
    // Empty on success, else why the set-up failed.
    QString use(const QString &backend, const QStringList &statements);
    PlanningFixture &current() { return *m_current->fixture; }

    // A call on a new connection to the current fixture as op, who logs in once per backend.
    wire::Reply callAs(const QString &op, const QString &password, const QString &module,
                       const QString &method, const wire::ValueList &args);

private:
    struct Entry {
        std::unique_ptr<PlanningFixture> fixture;
        QString error;
        std::map<QString, QString> tokens;  // per operator
    };
    std::map<QString, Entry> m_entries;
    Entry *m_current = nullptr;
};
