/*
 * Asks PostgreSQL's system views about sessions and settings through an open Storage, and copies a
 * whole database by running pg_dump as a child process. The two queries only read; dump() uses no
 * Storage and connects through pg_dump with the given settings.
 */
#include "server/storage/postgres_admin.h"

#include "server/storage/storage.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

namespace server::postgres_admin {

QStringList otherConnections(Storage &storage)
{
    // client_addr is NULL for a Unix socket, hence the second fallback. The backend_type filter
    // leaves out PostgreSQL's own workers, such as autovacuum.
    QSqlQuery q = storage.exec(
        QStringLiteral("SELECT COALESCE(NULLIF(application_name, ''), 'a client'), COALESCE(host(client_addr), 'a local"
                       " socket'), pid FROM pg_stat_activity WHERE datname = current_database() AND pid <>"
                       " pg_backend_pid() AND backend_type = 'client backend' ORDER BY application_name, pid"));
    QStringList out;
    while (q.next())
        out << QStringLiteral("%1 from %2 (pid %3)")
                   .arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString());
    return out;
}

QString defaultSynchronousCommit(Storage &storage)
{
    // reset_val is what RESET would restore, so a SET made in this session does not show in it.
    QSqlQuery q = storage.exec(QStringLiteral("SELECT reset_val FROM pg_settings WHERE name = 'synchronous_commit'"));
    return q.next() ? q.value(0).toString() : QString();
}

void dump(const DatabaseSettings &database, const QString &file)
{
    // Looked up before the file is created, so a missing program leaves nothing behind.
    const QString program = QStandardPaths::findExecutable(QStringLiteral("pg_dump"));
    if (program.isEmpty())
        throw std::runtime_error("pg_dump is not installed (Debian package postgresql-client): no copy of the database"
                                 " can be taken");
    // O_EXCL refuses a file that already exists, so no earlier copy is overwritten. pg_dump then
    // writes into this file, which keeps its 0600 mode.
    const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error(QStringLiteral("cannot create %1: %2")
                                     .arg(file, QString::fromLocal8Bit(std::strerror(errno)))
                                     .toStdString());
    ::close(fd);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!database.password.isEmpty())
        env.insert(QStringLiteral("PGPASSWORD"), database.password);
    p.setProcessEnvironment(env);
    // With --no-password pg_dump fails instead of waiting at a prompt.
    QStringList args = {QStringLiteral("--format=custom"), QStringLiteral("--no-password"),
                        QStringLiteral("--file=") + file, QStringLiteral("--port=") + QString::number(database.port),
                        QStringLiteral("--dbname=") + database.name};
    if (!database.host.isEmpty())
        args << QStringLiteral("--host=") + database.host;
    if (!database.user.isEmpty())
        args << QStringLiteral("--username=") + database.user;
    p.start(program, args);
    p.closeWriteChannel();
    // No time limit, as a large database can take long. False here also covers a program that did
    // not start, and then errorString() gives the reason.
    const bool ended = p.waitForFinished(-1);
    if (!ended || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        QFile::remove(file);
        throw std::runtime_error(
            QStringLiteral("pg_dump of %1 failed: %2")
                .arg(database.describe(),
                     QString::fromLocal8Bit(p.readAllStandardError()).trimmed() + (ended ? QString() : p.errorString()))
                .toStdString());
    }
}

} // namespace server::postgres_admin
