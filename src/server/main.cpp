#include "server/server_app.h"
#include "server/storage/storage.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    server::configureSqliteForThreads();  // before any connection opens
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("planning-server"));
    return server::ServerApp().run(QCoreApplication::arguments());
}
