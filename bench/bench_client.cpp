/*
 * Sends a whole request built in memory, then blocks until the whole reply has been read, either
 * as length-prefixed wire frames or as HTTP. Both kinds write through one loop and learn from the
 * reply itself how many bytes to expect. Nothing is kept between calls but the socket's own
 * stream, so a reply must be consumed to its last byte before the next request, or the leftovers
 * would be read as the next reply's start.
 */
#include "bench_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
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
    // Without this a small write could be held back until earlier data is acknowledged, and that
    // wait would show in the timings.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

void writeAll(int fd, const char *p, size_t n)
{
    // A write may take only part of the buffer, so the pointer and the count advance by what was
    // taken.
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
        // Zero is the peer's close and a negative value an error; both give false, with p possibly
        // partly filled.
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
    wire::ReplyJoiner parts; // a large reply comes in parts
    for (;;) {
        unsigned char header[4];
        if (!readAll(fd, reinterpret_cast<char *>(header), 4))
            throw std::runtime_error("the server closed the connection");
        // Big-endian length: bytes 0, 0, 1, 2 give 258.
        const quint32 length =
            (quint32(header[0]) << 24) | (quint32(header[1]) << 16) | (quint32(header[2]) << 8) | header[3];
        QByteArray body(qsizetype(length), Qt::Uninitialized);
        if (!readAll(fd, body.data(), length))
            throw std::runtime_error("the server closed the connection");
        wire::Reply r = wire::decodeReply(body);
        if (parts.add(r, body.size()))
            return r;
    }
}

int httpPost(int fd, const std::string &path, const std::string &json, std::string &body)
{
    const std::string request = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
        + "Content-Length: " + std::to_string(json.size()) + "\r\n\r\n" + json;
    writeAll(fd, request.data(), request.size());
    std::string head;
    char buffer[16 * 1024];
    size_t end = std::string::npos;
    while ((end = head.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t r = ::read(fd, buffer, sizeof buffer);
        if (r <= 0)
            throw std::runtime_error("the peer closed the connection");
        head.append(buffer, size_t(r));
    }
    // The last read may have brought the start of the body along, so it is saved before head is
    // cut.
    body = head.substr(end + 4);
    // Keeps the last header's CRLF, which ends the number if Content-Length comes last.
    head.resize(end + 2);
    for (char &c : head)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    const size_t at = head.find("\r\ncontent-length:");
    if (head.size() < 12 || at == std::string::npos)
        throw std::runtime_error("the peer's reply has no Content-Length");
    // 17 is the length of the searched text, CRLF and colon included; strtoul skips the space
    // after it.
    const size_t length = std::strtoul(head.c_str() + at + 17, nullptr, 10);
    if (body.size() < length) {
        const size_t had = body.size();
        body.resize(length);
        if (!readAll(fd, body.data() + had, length - had))
            throw std::runtime_error("the peer closed the connection");
    }
    return std::atoi(head.c_str() + 9); // "http/1.1 200"
}

} // namespace bench
