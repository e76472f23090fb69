#include "server/server_app.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("planning-server"));
    return server::ServerApp().run(QCoreApplication::arguments());
}
