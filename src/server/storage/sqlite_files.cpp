/*
 * Works on the database's files through SQLite and plain system calls: finds whether another
 * process has it open, narrows file modes, checks integrity and makes copies. Failures become
 * std::runtime_error, and connections and statements are closed by their owners on the way out.
 * copyDatabase works under a temporary name and gives the copy its real one only after the check
 * and the sync, so an interrupted run does not leave a half-written file under the target name.
 */
#include "server/storage/sqlite_files.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace server::sqlite_files {

namespace {

[[noreturn]] void fail(const QString &text) { throw std::runtime_error(text.toStdString()); }

// Reads errno, so it must be called before anything else that can change it, close() included.
QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

// The lock bytes of SQLite's unix -shm file: eight locks from byte 120, then the byte every
// open connection holds a read lock on (its "dead man switch").
constexpr off_t ShmLocksStart = 120;
constexpr off_t ShmLocksLength = 9;

// How long a copy waits for the source while a writer holds it (only in rollback mode; a
// WAL database never makes its readers wait).
constexpr int BusyWaitMs = 30000;

struct Close {
    void operator()(sqlite3 *db) const { sqlite3_close_v2(db); }
};
using Connection = std::unique_ptr<sqlite3, Close>;

Connection open(const QString &path, int flags)
{
    sqlite3 *raw = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, flags, nullptr);
    // SQLite may hand back a handle even when opening failed; taking it over before looking at rc
    // gets it closed on both paths.
    Connection db(raw);
    if (rc != SQLITE_OK)
        fail(
            QStringLiteral("cannot open %1: %2").arg(path, QString::fromUtf8(raw ? sqlite3_errmsg(raw) : "no memory")));
    sqlite3_busy_timeout(raw, BusyWaitMs);
    return db;
}

// The first column of every row of sql, as text; throws with what SQLite said.
QStringList rows(sqlite3 *db, const char *sql, const QString &path)
{
    sqlite3_stmt *raw = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK)
        fail(QStringLiteral("%1: %2").arg(path, QString::fromUtf8(sqlite3_errmsg(db))));
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> statement(raw, sqlite3_finalize);
    QStringList out;
    int rc;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW)
        out << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(raw, 0)));
    if (rc != SQLITE_DONE)
        fail(QStringLiteral("%1: %2").arg(path, QString::fromUtf8(sqlite3_errmsg(db))));
    return out;
}

// A sound database answers with the single row ok; another answer is returned as the problems,
// joined into one line.
QString problemsOf(sqlite3 *db, const QString &path)
{
    const QStringList found = rows(db, "PRAGMA integrity_check", path);
    return found == QStringList{QStringLiteral("ok")} ? QString() : found.join(QStringLiteral("; "));
}

int schemaVersionOf(sqlite3 *db, const QString &path)
{
    // The table is looked up first because preparing a query on a missing one fails; a table
    // without rows gives 0 as well.
    if (rows(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name = 'schema_version'", path).isEmpty())
        return 0;
    return rows(db, "SELECT COALESCE(MAX(version), 0) FROM schema_version", path).value(0).toInt();
}

void syncPath(const QString &path, bool directory)
{
    const int fd =
        ::open(QFile::encodeName(path).constData(), (directory ? O_RDONLY | O_DIRECTORY : O_RDWR) | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        const QString why = systemError();
        if (fd >= 0)
            ::close(fd);
        fail(QStringLiteral("cannot sync %1 to disk: %2").arg(path, why));
    }
    ::close(fd);
}

} // namespace

bool openElsewhere(const QString &path)
{
    const QString shm = path + QStringLiteral("-shm");
    const int fd = ::open(QFile::encodeName(shm).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return false; // nobody has it open in WAL mode
        fail(QStringLiteral("cannot tell whether %1 is in use: %2: %3").arg(path, shm, systemError()));
    }
    struct flock lock {};
    // F_GETLK takes no lock, it asks whether this one could be had. A write lock conflicts with
    // the read locks of others, so a plain reader is found too; locks of this process are not
    // reported.
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = ShmLocksStart;
    lock.l_len = ShmLocksLength;
    const int rc = ::fcntl(fd, F_GETLK, &lock);
    const QString why = systemError();
    ::close(fd);
    if (rc != 0)
        fail(QStringLiteral("cannot tell whether %1 is in use: %2").arg(path, why));
    // With nothing in the way the kernel sets l_type to F_UNLCK; otherwise it describes the
    // conflicting lock.
    return lock.l_type != F_UNLCK;
}

QStringList secureDatabaseFiles(const QString &path)
{
    // O_EXCL makes this create the file only when it is missing, private from its first moment;
    // failing because it exists is the usual case and is passed over.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
    QStringList tightened;
    for (const QString &file : {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")}) {
        struct stat st {};
        if (::stat(QFile::encodeName(file).constData(), &st) != 0)
            continue;
        // This test comes before the tightening: mode 0660 is refused, 0640 goes on to be changed.
        if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 || st.st_uid != ::geteuid())
            fail(QStringLiteral("the database file %1 is not safe: other users can write it (mode %2, owner %3);"
                                " make it the server user's alone, e.g. chmod 600 %1")
                     .arg(file)
                     .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'))
                     .arg(st.st_uid));
        if ((st.st_mode & (S_IRWXG | S_IRWXO)) == 0)
            continue;
        // The group and other bits are masked out and the owner's kept: 0640 becomes 0600.
        const mode_t mode = st.st_mode & 07700;
        if (::chmod(QFile::encodeName(file).constData(), mode) != 0)
            fail(QStringLiteral("the database file %1 can be read by other users (mode %2) and cannot be made"
                                " private: %3")
                     .arg(file)
                     .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'))
                     .arg(systemError()));
        tightened << QStringLiteral("the database file %1 could be read by other users: mode %2 changed to %3")
                         .arg(file)
                         .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'))
                         .arg(mode, 4, 8, QLatin1Char('0'));
    }
    return tightened;
}

QString integrityProblems(const QString &path)
{
    const Connection db = open(path, SQLITE_OPEN_READONLY);
    return problemsOf(db.get(), path);
}

Copy copyDatabase(const QString &from, const QString &to)
{
    if (QFileInfo::exists(to))
        fail(QStringLiteral("%1 exists already: give a new file for the copy").arg(to));
    if (!QFileInfo(from).isFile())
        fail(QStringLiteral("the database %1 does not exist").arg(from));
    // The process id keeps copies made by two processes apart, and the file sits beside its target
    // because a hard link cannot cross file systems.
    const QString partial = QStringLiteral("%1.partial-%2").arg(to).arg(::getpid());
    const int fd = ::open(QFile::encodeName(partial).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        fail(QStringLiteral("cannot create %1: %2").arg(partial, systemError()));
    ::close(fd);
    // once linked to its name, or on a failure, the temporary name goes
    const auto unfinished = qScopeGuard([&] { QFile::remove(partial); });

    Copy copy;
    {
        // Both connections live in this block, so they are closed before the file is synced and
        // named.
        const Connection source = open(from, SQLITE_OPEN_READONLY);
        const Connection target = open(partial, SQLITE_OPEN_READWRITE);
        rows(source.get(), "SELECT count(*) FROM sqlite_master", from); // not a database: said here
        sqlite3_backup *backup = sqlite3_backup_init(target.get(), "main", source.get(), "main");
        if (!backup)
            fail(QStringLiteral("cannot copy %1: %2").arg(from, QString::fromUtf8(sqlite3_errmsg(target.get()))));
        // all pages in one step, under one read transaction: a consistent copy, however much
        // is written meanwhile (a step at a time would start over at every write)
        int rc;
        int waited = 0;
        // SQLITE_LOCKED does not go through the busy timeout, so the loop sleeps and retries
        // itself: 50 ms at a time, 600 times for 30000. Only the sleeps are counted, so time
        // SQLite spent waiting inside a step comes on top.
        while ((rc = sqlite3_backup_step(backup, -1)) == SQLITE_BUSY || rc == SQLITE_LOCKED) {
            if (waited >= BusyWaitMs)
                break;
            QThread::msleep(50);
            waited += 50;
        }
        // Finishing comes before the test of rc, so that the backup is released on failure too.
        sqlite3_backup_finish(backup);
        if (rc != SQLITE_DONE)
            fail(QStringLiteral("cannot copy %1: %2").arg(from, QString::fromUtf8(sqlite3_errstr(rc))));
        // one file, whoever opens it next decides its journal
        rows(target.get(), "PRAGMA journal_mode=DELETE", partial);
        if (const QString problems = problemsOf(target.get(), partial); !problems.isEmpty())
            fail(QStringLiteral("the copy of %1 failed its integrity check: %2").arg(from, problems));
        copy.schemaVersion = schemaVersionOf(target.get(), partial);
    }
    // The content must be on disk before the name exists, or a crash could leave the final name on
    // an incomplete file.
    syncPath(partial, false);
    // a link, unlike a rename, never replaces a file that appeared meanwhile
    if (::link(QFile::encodeName(partial).constData(), QFile::encodeName(to).constData()) != 0) {
        // Some file systems have no hard links and answer with these errors; only then is rename
        // tried, after another look for the target because rename would replace it.
        const bool noLinks = errno == EPERM || errno == EOPNOTSUPP;
        if (!noLinks || QFileInfo::exists(to)
            || std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(to).constData()) != 0)
            fail(QStringLiteral("cannot name the copy %1: %2").arg(to, systemError()));
    }
    // The new name is an entry in the directory, which needs a sync of its own to survive a crash.
    syncPath(QFileInfo(to).absolutePath(), true);
    copy.bytes = QFileInfo(to).size();
    return copy;
}

QString timeStamp() { return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")); }

} // namespace server::sqlite_files
