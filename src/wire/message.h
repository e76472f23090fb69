#pragma once
// Calls and replies. A call names a remote data module and a method, carries positional
// arguments and the session token (empty only for the login service); the reply carries
// either the result or an error.

#include "codec.h"

namespace wire {

// The login service and every other module's methods are declared in protocol/.

struct Call {
    int version = ProtocolVersion; // the caller's; OldestProtocolVersion takes no reply in parts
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
    // Some of the rows of a result that comes in parts: result is a data packet of them, and
    // further parts and then the reply itself (the last rows, or an error) follow.
    bool part = false;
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

// A part of the reply to call id: packet is a data packet of rows only, as PacketWriter
// writes it. Framed; throws WireError above maxFrameSize.
QByteArray framedPart(qint64 id, const QByteArray &packet, qsizetype maxFrameSize = DefaultMaxFrameSize);

// Joins a reply that comes in parts. Each reply read is handed to add(); the parts' rows
// are kept, and the reply that ends them comes back whole: its packet holds every part's rows
// before its own, or it is the error that ended them (the parts are then dropped). Parts are
// joined as column packets when they were decoded so, else as rows.
class ReplyJoiner {
public:
    // maxBytes bounds the frames of one reply together, as the frame limit bounds one.
    explicit ReplyJoiner(qsizetype maxBytes = DefaultMaxFrameSize) : m_max(maxBytes) {}
    // r was decoded from a frame of frameBytes. True when r is a whole reply (joined, or one
    // that came in one frame); false when it was a part, now kept. Throws WireError for a part
    // or an end that does not continue the reply begun (another id, other fields, a result
    // that is no data packet) and for parts past maxBytes; the joiner is then empty.
    bool add(Reply &r, qsizetype frameBytes);
    // Drops the parts of a reply begun (the connection is gone).
    void clear();
    qint64 pendingId() const { return m_id; } // the id of the reply begun; 0 when none

private:
    void append(Value &packet);
    [[noreturn]] void fail(const QString &text);

    qsizetype m_max;
    qint64 m_id = 0;
    qsizetype m_bytes = 0;
    qsizetype m_parts = 0;
    std::shared_ptr<ColumnPacket> m_columns; // the rows so far, as columns
    std::shared_ptr<DataPacket> m_rows;      // or as rows
};

} // namespace wire
