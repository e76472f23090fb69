// A stand-in for a test process: starts planning-server on a fresh database, writes the
// server's PID to stdout and waits to be killed. tst_server kills it with SIGKILL and checks
// that the server went with it.

#include "test_server.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TestServer server;
    if (!server.init() || !server.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(server.error()));
        return 1;
    }
    std::printf("%lld\n", static_cast<long long>(server.process().pid()));
    std::fflush(stdout);
    for (;;)
        QThread::sleep(60);
}
