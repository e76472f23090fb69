/*
 * Turns a value into CBOR bytes and back, and wraps such bytes in length-prefixed frames for a
 * byte stream. A sender encodes and then frames; a receiver hands whatever arrives to the reader's
 * append, calls next until it returns false, and decodes each body it gets. The reader holds
 * unread bytes in one buffer with a read position, which next moves forward and append resets when
 * it drops what was read.
 */
#include "codec.h"

#include "decoder.h"
#include "encoder.h"

#include <QtEndian>

namespace wire {

QByteArray encode(const Value &v)
{
    Encoder e;
    e.value(v);
    return e.take();
}

Value decode(const QByteArray &cbor)
{
    Decoder d(cbor);
    Value v = d.value();
    // Bytes left over after the one item make the whole decode fail.
    d.finish();
    return v;
}

QByteArray frame(const QByteArray &cbor) { return frame(cbor, DefaultMaxFrameSize); }

QByteArray frame(const QByteArray &cbor, qsizetype maxFrameSize)
{
    if (cbor.isEmpty())
        throw WireError("an empty message cannot be framed");
    if (cbor.size() > maxFrameSize || quint64(cbor.size()) > 0xFFFFFFFFu)
        throw WireError(QStringLiteral("the message is %1 bytes, above the frame limit of %2 bytes")
                            .arg(cbor.size())
                            .arg(maxFrameSize)
                            .toStdString());
    QByteArray out(4 + cbor.size(), Qt::Uninitialized);
    qToBigEndian(quint32(cbor.size()), out.data());
    std::memcpy(out.data() + 4, cbor.constData(), size_t(cbor.size()));
    return out;
}

void FrameReader::append(const QByteArray &bytes, bool checkHeader)
{
    // A bad length is refused as soon as the header is complete, before the body piles up.
    const qsizetype before = buffered();
    // Runs on the append that completes a header. With 3 bytes buffered and 10 arriving, the
    // fourth length byte is in the new data, so the header is pieced together from both before
    // anything is stored. Further headers inside the same bytes are left to next().
    if (checkHeader && before < 4 && before + bytes.size() >= 4) {
        char header[4];
        const qsizetype have = before;
        std::memcpy(header, m_buffer.constData() + m_pos, size_t(have));
        std::memcpy(header + have, bytes.constData(), size_t(4 - have));
        const quint32 length = qFromBigEndian<quint32>(header);
        if (length == 0)
            throw WireError("a frame declares a length of zero");
        if (qint64(length) > qint64(m_max))
            throw WireError(QStringLiteral("a frame declares %1 bytes, above the limit of %2 bytes")
                                .arg(length)
                                .arg(m_max)
                                .toStdString());
    }
    if (m_pos > 0 && m_pos == m_buffer.size()) {
        m_buffer.clear();
        m_pos = 0;
    } else if (m_pos > 0 && m_pos >= m_buffer.size() / 2) {
        // Read bytes are dropped once they fill at least half the buffer, so no more bytes are
        // moved down than were already consumed.
        m_buffer.remove(0, m_pos);
        m_pos = 0;
    }
    m_buffer.append(bytes);
}

qint64 FrameReader::declaredLength() const
{
    if (buffered() < 4)
        return -1;
    return qint64(qFromBigEndian<quint32>(m_buffer.constData() + m_pos));
}

QByteArray FrameReader::bodyPrefix(qsizetype n) const
{
    if (buffered() <= 4)
        return {};
    return m_buffer.mid(m_pos + 4, qMin(n, buffered() - 4));
}

bool FrameReader::next(QByteArray &body)
{
    if (buffered() < 4)
        return false;
    const quint32 length = qFromBigEndian<quint32>(m_buffer.constData() + m_pos);
    if (length == 0)
        throw WireError("a frame declares a length of zero");
    if (qint64(length) > qint64(m_max))
        throw WireError(QStringLiteral("a frame declares %1 bytes, above the limit of %2 bytes")
                            .arg(length)
                            .arg(m_max)
                            .toStdString());
    // The header stays unread, so the next call checks the length again against the limit set by
    // then.
    if (buffered() - 4 < qsizetype(length))
        return false;
    body = m_buffer.mid(m_pos + 4, qsizetype(length));
    m_pos += 4 + qsizetype(length);
    if (m_pos == m_buffer.size()) {
        m_buffer.clear();
        m_pos = 0;
    }
    return true;
}

} // namespace wire
