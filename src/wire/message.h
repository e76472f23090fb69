#pragma once
// Calls and replies. A call names a remote data module and a method, carries positional
// arguments and the session token (empty only for the login service); the reply carries
// either the result or an error.

#include "codec.h"

namespace wire {

// The login service and every other module's methods are declared in protocol/.

struct Call {
    qint64 id = 0;
    QString session; // session token
    QString module;  // e.g. "PLA07600.rdmAprovCardFili"
    QString method;
    ValueList args;
};

struct Reply {
    qint64 id = 0;
    Value result;
    QString errorCode;    // empty on success
    QString errorMessage; // operator-readable text when errorCode is set
    bool ok() const { return errorCode.isEmpty(); }
};

// Error codes of a reply.
inline constexpr auto ErrBadRequest = "bad_request"; // malformed frame or call
inline constexpr auto ErrNoSession = "no_session";   // missing, unknown or expired token
inline constexpr auto ErrLoginFailed = "login_failed";
inline constexpr auto ErrUnknownMethod = "unknown_method";
inline constexpr auto ErrBadArguments = "bad_arguments";
inline constexpr auto ErrForbidden = "forbidden";
inline constexpr auto ErrServer = "server_error"; // the handler failed

QByteArray encodeCall(const Call &c); // CBOR, not framed
// Throws WireError, also for more memory than memoryBudget(cbor.size()).
Call decodeCall(const QByteArray &cbor);
// The session token of a call from the first bytes of its body, when it comes before the
// arguments (as encodeCall writes it); a null string when it cannot be found there.
QString peekSession(const QByteArray &prefix);
QByteArray encodeReply(const Reply &r);
// frame(encodeReply(r)) written in one buffer, so that a large result is not copied again.
QByteArray framedReply(const Reply &r, qsizetype maxFrameSize = DefaultMaxFrameSize);
// Throws WireError. With columnPackets, the data packets of rows only come as column packets
// (Value::columnPacket), which a client data set loads without a second decode.
Reply decodeReply(const QByteArray &cbor, bool columnPackets = false);

} // namespace wire
