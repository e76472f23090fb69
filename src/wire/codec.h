#pragma once
// CBOR encoding of values and frames. See docs/protocol.md.

#include "packet.h"

#include <QByteArray>
#include <stdexcept>

namespace wire {

inline constexpr int ProtocolVersion = 1;
inline constexpr qsizetype DefaultMaxFrameSize = 64 * 1024 * 1024;
// Arrays and data packets inside one another, counted from the outermost.
inline constexpr int MaxNesting = 32;
// Our own CBOR tag around a data packet (first-come-first-served range, not registered).
inline constexpr quint64 PacketTag = 53201;

// Every malformed input ends in this, with a message an operator can read.
class WireError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    QString message() const { return QString::fromUtf8(what()); }
};

QByteArray encode(const Value &v);
// Throws WireError on malformed CBOR, an unknown type, a row of the wrong width, trailing
// bytes, or nesting deeper than a bound. Never allocates more than the input justifies.
Value decode(const QByteArray &cbor);

// A frame is a 4-byte big-endian length followed by that many bytes of CBOR.
// Throws WireError for an empty body or one above maxFrameSize, which the peer would refuse.
QByteArray frame(const QByteArray &cbor);
QByteArray frame(const QByteArray &cbor, qsizetype maxFrameSize);

// Splits a byte stream into frames. Throws WireError for a zero length or one above
// maxFrameSize, before reading (or reserving) the body; framing is lost after that.
class FrameReader {
public:
    explicit FrameReader(qsizetype maxFrameSize = DefaultMaxFrameSize) : m_max(maxFrameSize) {}
    void append(const QByteArray &bytes);
    // The next complete frame's body, or false when more bytes are needed.
    bool next(QByteArray &body);
    qsizetype buffered() const { return m_buffer.size() - m_pos; }

private:
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    qsizetype m_max;
};

} // namespace wire
