#pragma once
// Brings a database to the newest schema. Each migration runs in its own transaction
// together with its row in schema_version, so a failed one leaves nothing behind; running
// again, or from two processes at once, applies each migration exactly once.

#include <QList>

namespace server {

class Storage;

class Migrator {
public:
    explicit Migrator(Storage &storage) : m_storage(storage) {}

    int currentVersion(); // 0 for an empty database
    static int latestVersion();
    QList<int> migrate(); // the versions applied now; throws StorageError

private:
    void ensureVersionTable();

    Storage &m_storage;
};

} // namespace server
