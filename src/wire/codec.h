#pragma once
// CBOR encoding of values and frames. See docs/protocol.md.

#include "packet.h"

#include <QByteArray>
#include <stdexcept>

namespace wire {

// Version 2 may answer a large result in parts (Reply::part); a call of version 1 is
// answered in one frame, as version 1 peers read it.
inline constexpr int ProtocolVersion = 2;
inline constexpr int OldestProtocolVersion = 1;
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

// What a server lets one frame of size bytes cost in memory once decoded: five times the
// frame up to 32 MiB, never less than twice the frame, and a floor for small frames. A packet
// of short cells decodes to several times its bytes (the confirmation of a headquarters month,
// 20,000 grid rows with their originals, to four times its 5.7 MB), while a frame near the
// largest size, whatever it holds, costs the server at most about four times itself with its
// buffers. A long text takes two bytes a character. Every element is charged what it will
// take before it is built: an array element or row value its Value, a text its characters and
// allocation, a row its vector, a date-time or packet its object. A 1-byte CBOR item costs
// about 32 bytes, a 4-byte text about 70, so a frame of nothing but short items is refused
// long before its memory is ten times itself.
inline constexpr qsizetype memoryBudget(qsizetype frameBytes)
{
    constexpr qsizetype generousUpTo = 32 * 1024 * 1024;
    const qsizetype generous = 5 * frameBytes < generousUpTo ? 5 * frameBytes : generousUpTo;
    return (generous > 2 * frameBytes ? generous : 2 * frameBytes) + 4 * 1024 * 1024;
}

// A frame is a 4-byte big-endian length followed by that many bytes of CBOR.
// Throws WireError for an empty body or one above maxFrameSize, which the peer would refuse.
QByteArray frame(const QByteArray &cbor);
QByteArray frame(const QByteArray &cbor, qsizetype maxFrameSize);

// Splits a byte stream into frames. Throws WireError for a zero length or one above
// maxFrameSize, before reading (or reserving) the body; framing is lost after that.
class FrameReader {
public:
    explicit FrameReader(qsizetype maxFrameSize = DefaultMaxFrameSize) : m_max(maxFrameSize) {}
    // With checkHeader false the header's length is checked only by next(), so that a
    // caller may still raise the limit (see declaredLength()).
    void append(const QByteArray &bytes, bool checkHeader = true);
    // The next complete frame's body, or false when more bytes are needed.
    bool next(QByteArray &body);
    qsizetype buffered() const { return m_buffer.size() - m_pos; }

    // A lower or higher limit from the next frame header on.
    void setMaxFrameSize(qsizetype maxFrameSize) { m_max = maxFrameSize; }
    qsizetype maxFrameSize() const { return m_max; }
    // The body length the next frame declares, or -1 before its header is complete. Checks
    // nothing: a caller looks at it before next() applies the limit.
    qint64 declaredLength() const;
    // The first bytes of the next frame's body that have arrived, at most n.
    QByteArray bodyPrefix(qsizetype n) const;

private:
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    qsizetype m_max;
};

} // namespace wire
