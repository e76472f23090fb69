#pragma once
// How an operation ends early. Abort: the operator has been told already, nothing more to
// show. ServerError: the server (or the way to it) failed; its message is for the operator
// and is shown by whoever catches it last (see runGuarded).

#include <QString>

#include <stdexcept>

namespace host {

class Abort : public std::exception {
public:
    const char *what() const noexcept override { return "operation aborted"; }
};

// Codes a ServerError may carry besides the server's own (wire::Err*).
inline constexpr auto ErrConnection = "connection"; // could not connect, dropped, timed out
inline constexpr auto ErrProtocol = "protocol";     // the server's answer could not be read
inline constexpr auto ErrBusy = "busy";             // a call is already waiting on this connection

class ServerError : public std::runtime_error {
public:
    ServerError(const QString &code, const QString &message)
        : std::runtime_error(message.toStdString()),
          m_code(code),
          m_message(message)
    {
    }
    const QString &code() const { return m_code; }
    const QString &message() const { return m_message; }

private:
    QString m_code;
    QString m_message;
};

} // namespace host
