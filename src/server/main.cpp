/*
 * Applies the process-wide memory and SQLite settings, then creates the Qt application and hands
 * its arguments to ServerApp, whose run() result becomes the exit code.
 */
#include "server/net/memory.h"
#include "server/server_app.h"
#include "server/storage/storage.h"
#include "version/build_version.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    // before any connection opens, and before any thread allocates
    server::fixLargeAllocationThreshold();
    // A refusal is only reported on stderr; the server starts all the same.
    if (!server::configureSqliteForThreads())
        std::fputs("planning-server: SQLite was set up before the server could set it: its memory statistics stay on\n",
                   stderr);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("planning-server"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(planning::buildVersion()));
    return server::ServerApp().run(QCoreApplication::arguments());
}
