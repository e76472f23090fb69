#pragma once
// Brings a database to the newest schema. Each migration runs in its own transaction
// together with its row in schema_version, so a failed one leaves nothing behind; running
// again, or from two processes at once, applies each migration exactly once.

#include <QList>
#include <QString>

namespace server {

class Storage;

class Migrator {
public:
    explicit Migrator(Storage &storage) : m_storage(storage) {}

    int currentVersion(); // 0 for an empty database
    static int latestVersion();
    // The migrations not applied yet, as "8 change trail of the menus' items", in order.
    QStringList pending();
    // The versions applied now, up to upTo (the latest when 0); throws StorageError.
    QList<int> migrate(int upTo = 0);

private:
    void ensureVersionTable();

    Storage &m_storage;
};

} // namespace server
