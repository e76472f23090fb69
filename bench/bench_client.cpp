#include "bench_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace bench {

int connectLoopback(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
        throw std::runtime_error("cannot connect to 127.0.0.1:" + std::to_string(port));
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

void writeAll(int fd, const char *p, size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w <= 0)
            throw std::runtime_error("write failed");
        p += w;
        n -= size_t(w);
    }
}

bool readAll(int fd, char *p, size_t n)
{
    while (n > 0) {
        const ssize_t r = ::read(fd, p, n);
        if (r <= 0)
            return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

wire::Reply roundTrip(int fd, const wire::Call &call)
{
    const QByteArray out = wire::frame(wire::encodeCall(call));
    writeAll(fd, out.constData(), size_t(out.size()));
    unsigned char header[4];
    if (!readAll(fd, reinterpret_cast<char *>(header), 4))
        throw std::runtime_error("the server closed the connection");
    const quint32 length =
        (quint32(header[0]) << 24) | (quint32(header[1]) << 16) | (quint32(header[2]) << 8) | header[3];
    QByteArray body(qsizetype(length), Qt::Uninitialized);
    if (!readAll(fd, body.data(), length))
        throw std::runtime_error("the server closed the connection");
    return wire::decodeReply(body);
}

} // namespace bench
