// A blocking wire client on loopback for the benchmarks: one call at a time on a plain
// socket, nothing of the host's connection in the way.
#pragma once

#include "wire/message.h"

#include <QtGlobal>

#include <cstddef>
#include <string>

namespace bench {

// A TCP connection to 127.0.0.1:port with Nagle off; throws when nobody listens.
int connectLoopback(quint16 port);

// Writes all n bytes; throws when the socket fails.
void writeAll(int fd, const char *p, size_t n);

// Reads exactly n bytes; false when the peer closed first.
bool readAll(int fd, char *p, size_t n);

// Sends one framed call and waits for its reply; throws when the connection fails.
wire::Reply roundTrip(int fd, const wire::Call &call);

// One HTTP/1.1 POST of a JSON body on a kept-alive connection; the reply's body goes to
// body. Returns the status code; throws when the connection fails or the reply has no
// Content-Length.
int httpPost(int fd, const std::string &path, const std::string &json, std::string &body);

} // namespace bench
