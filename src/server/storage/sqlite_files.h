#pragma once
// The SQLite database as files: who else has it open, their modes, and whole copies of it
// taken while servers write (SQLite's online backup), checked before they count as made.

#include <QString>
#include <QStringList>

namespace server::sqlite_files {

// True when another process has the database open (a server, a migrate, the sqlite3 shell):
// every connection to a WAL database holds a read lock on its -shm file for as long as it is
// open. Must run before this process opens a connection to the file: looking closes a
// descriptor of the -shm, which would drop this process's own locks on it.
bool openElsewhere(const QString &path);

// The database file and its -wal and -shm (which SQLite creates with the file's mode) hold
// password hashes and addresses: a new file is made the user's alone, a file other users can
// read is made so, and one another user owns or may write (and so plant sessions or hashes
// in) is refused (std::runtime_error). Returns a line for the log per file tightened.
QStringList secureDatabaseFiles(const QString &path);

struct Copy {
    qint64 bytes = 0;
    int schemaVersion = 0; // 0: the copy has no schema_version table
};

// A consistent copy of the database at from, taken in one read transaction (writers go on
// meanwhile), written to a temporary file beside to with mode 0600, checked with PRAGMA
// integrity_check, synced, and only then renamed to to. Refuses (std::runtime_error) when
// to exists. The copy is a single file in rollback-journal mode.
Copy copyDatabase(const QString &from, const QString &to);

// PRAGMA integrity_check of the file, opened read-only: empty when "ok", else the problems.
QString integrityProblems(const QString &path);

// "20270103-181700": for the names of copies, sorted by time.
QString timeStamp();

} // namespace server::sqlite_files
