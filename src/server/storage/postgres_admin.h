#pragma once
// What the server's commands ask of a PostgreSQL database besides its tables: who else is
// connected, how commits are made durable, and a whole copy through pg_dump.

#include "server/settings.h"

#include <QStringList>

namespace server {

class Storage;

namespace postgres_admin {

// The other client connections to the database of storage, as "planning-server from
// 127.0.0.1 (pid 1234)"; whoever they are, a schema change must wait for them to end.
QStringList otherConnections(Storage &storage);

// synchronous_commit as the database, the role or the server's configuration set it, before
// this session changed it: "on", "off", "local", "remote_write" or "remote_apply".
QString defaultSynchronousCommit(Storage &storage);

// pg_dump of the database in its custom format (for pg_restore) to file, made with mode 0600;
// the password goes to pg_dump through its environment. Throws std::runtime_error with
// pg_dump's own message when it fails, and leaves no file then.
void dump(const DatabaseSettings &database, const QString &file);

} // namespace postgres_admin
} // namespace server
