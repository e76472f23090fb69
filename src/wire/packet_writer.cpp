#include "packet_writer.h"

#include "codec.h"
#include "local_time.h"

#include <algorithm>
#include <cstring>

namespace wire {

namespace {

qsizetype &recentPacketSize()
{
    thread_local qsizetype size = 0;
    return size;
}

// The rows' count goes ahead of the rows, which come before it is known: the widest CBOR head
// is kept free for it.
constexpr qsizetype CountRoom = 9;

[[noreturn]] void fail(const QString &text) { throw WireError(text.toStdString()); }

// No overlong form, no surrogate, nothing above U+10FFFF, no sequence cut short.
bool wellFormedUtf8(const unsigned char *s, qsizetype n)
{
    qsizetype i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        qsizetype length = 0;
        unsigned char low = 0x80, high = 0xBF; // the range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            low = c == 0xE0 ? 0xA0 : 0x80;
            high = c == 0xED ? 0x9F : 0xBF;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            low = c == 0xF0 ? 0x90 : 0x80;
            high = c == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        if (n - i < length || s[i + 1] < low || s[i + 1] > high)
            return false;
        for (qsizetype k = 2; k < length; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                return false;
        }
        i += length;
    }
    return true;
}

} // namespace

PacketWriter::PacketWriter(QList<FieldDef> fields) : m_fields(std::move(fields)), m_dateTimes(size_t(m_fields.size()))
{
    for (const FieldDef &f : m_fields) {
        if (f.size < 0)
            fail(QStringLiteral("field %1 has a negative size").arg(f.name));
    }
    begin();
}

void PacketWriter::begin()
{
    Encoder &e = m_encoder;
    // a thread's calls mostly answer packets of about the same size: allocated once, not
    // doubled from small (up to a size that stays out of mmap); a part takes what it needs
    e.grow(m_sendPart ? m_partBytes + m_partBytes / 4 : std::min<qsizetype>(recentPacketSize() + 64, 64 * 1024));
    e.head(Encoder::MajorTag, PacketTag);
    e.startMap(2);
    e.key("fields");
    e.head(Encoder::MajorArray, quint64(m_fields.size()));
    for (const FieldDef &f : m_fields) {
        e.head(Encoder::MajorArray, 4);
        e.text(QStringView(f.name));
        e.head(Encoder::MajorUnsigned, quint64(f.type));
        e.head(Encoder::MajorUnsigned, quint64(f.size));
        e.head(Encoder::MajorUnsigned, quint64(f.flags));
    }
    e.key("rows");
    m_countAt = e.m_used;
    e.room(CountRoom);
    m_column = m_fields.size(); // no row open
}

void PacketWriter::sendParts(qsizetype bytes, std::function<void(QByteArray packet)> sendPart)
{
    m_partBytes = bytes;
    m_sendPart = std::move(sendPart);
    if (m_rows == 0 && m_sent == 0) { // begun again in a buffer of a part's size
        m_encoder.take();
        begin();
    }
}

void PacketWriter::startRow()
{
    if (m_column != m_fields.size())
        fail(QStringLiteral("row %1 has %2 values, the packet has %3 fields")
                 .arg(row())
                 .arg(m_column)
                 .arg(m_fields.size()));
    if (m_sendPart && m_rows > 0 && m_encoder.m_used >= m_partBytes) {
        const qsizetype rows = m_rows;
        m_sendPart(take());
        m_sent += rows;
        begin();
    }
    m_encoder.head(Encoder::MajorArray, quint64(m_fields.size()));
    ++m_rows;
    m_column = 0;
}

const FieldDef &PacketWriter::next(Value::Type t)
{
    if (m_column >= m_fields.size())
        fail(QStringLiteral("row %1 has more values than the packet's %2 fields").arg(row()).arg(m_fields.size()));
    const FieldDef &f = m_fields[m_column++];
    if (!fitsField(f.type, t))
        fail(QStringLiteral("row %1, field %2: a value of type %3 does not fit a %4 field")
                 .arg(row())
                 .arg(f.name, Value::typeName(t), fieldTypeName(f.type)));
    return f;
}

void PacketWriter::null()
{
    next(Value::Type::Null);
    *m_encoder.room(1) = char(0xF6);
}

void PacketWriter::boolean(bool b)
{
    next(Value::Type::Bool);
    *m_encoder.room(1) = char(b ? 0xF5 : 0xF4);
}

void PacketWriter::integer(qint64 i)
{
    // An integer in a float field is written as a double: 5 goes out as 5.0.
    if (next(Value::Type::Integer).type == FieldType::Float)
        m_encoder.real(double(i));
    else
        m_encoder.integer(i);
}

void PacketWriter::real(double d)
{
    next(Value::Type::Double);
    m_encoder.real(d);
}

void PacketWriter::text(QStringView s)
{
    next(Value::Type::Text);
    m_encoder.text(s);
}

void PacketWriter::utf8(const char *s, qsizetype n)
{
    // Well-formed UTF-8 goes out as it stands; anything else as QString::fromUtf8 reads it
    // (a replacement character for each bad sequence), and so does a text that starts with a
    // byte order mark, so that this needs no opinion on what Qt makes of one.
    const auto *u = reinterpret_cast<const unsigned char *>(s);
    const bool mark = n >= 3 && u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF;
    if (mark || !wellFormedUtf8(u, n)) {
        text(QString::fromUtf8(s, n));
        return;
    }
    next(Value::Type::Text);
    m_encoder.head(Encoder::MajorText, quint64(n));
    m_encoder.put(s, n);
}

void PacketWriter::date(QDate d)
{
    if (!d.isValid()) {
        null();
        return;
    }
    next(Value::Type::Date);
    m_encoder.value(Value(d), MaxNesting);
}

void PacketWriter::dateTime(const QDateTime &dt)
{
    if (!dt.isValid()) {
        null();
        return;
    }
    // Taken before next moves m_column on, so that the cached text belongs to this cell's own
    // column.
    const qsizetype column = m_column;
    next(Value::Type::DateTime);
    m_encoder.dateTime(dt, m_dateTimes[size_t(column)]);
}

bool PacketWriter::localDateTime(QDate date, QTime time)
{
    int offset = 0;
    if (!date.isValid() || !time.isValid() || !localDayOffset(date, offset) || offset % 60 != 0)
        return false;
    next(Value::Type::DateTime);
    m_encoder.localDateTime(date, time, offset);
    return true;
}

void PacketWriter::value(const Value &v)
{
    switch (v.type()) {
    case Value::Type::Null: null(); return;
    case Value::Type::Bool: boolean(v.toBool()); return;
    case Value::Type::Integer: integer(v.toInteger()); return;
    case Value::Type::Double: real(v.toDouble()); return;
    case Value::Type::Text: text(v.toText()); return;
    case Value::Type::Date: date(v.toDate()); return;
    case Value::Type::DateTime: dateTime(v.toDateTime()); return;
    case Value::Type::Array:
    case Value::Type::Packet: break;
    }
    next(v.type()); // fails: no field takes a list or a packet
}

// Returns a copy, which stays valid when later cells make the buffer grow.
QByteArray PacketWriter::since(qsizetype position) const
{
    return QByteArray(m_encoder.m_data + position, m_encoder.m_used - position);
}

void PacketWriter::repeat(const QByteArray &cell)
{
    if (m_column >= m_fields.size())
        fail(QStringLiteral("row %1 has more values than the packet's %2 fields").arg(row()).arg(m_fields.size()));
    ++m_column;
    m_encoder.put(cell.constData(), cell.size());
}

Value PacketWriter::finish()
{
    if (m_column != m_fields.size())
        fail(QStringLiteral("row %1 has %2 values, the packet has %3 fields")
                 .arg(row())
                 .arg(m_column)
                 .arg(m_fields.size()));
    QByteArray bytes = take();
    if (!m_sendPart)
        recentPacketSize() = bytes.size();
    m_sent = 0;
    m_rows = 0;
    m_column = m_fields.size();
    return Value::encodedPacket(std::move(bytes));
}

QByteArray PacketWriter::take()
{
    // The count's head is written at the end of its room and the packet's start moved up to it.
    char head[9];
    const int headSize = Encoder::headBytes(Encoder::MajorArray, quint64(m_rows), head);
    const qsizetype gap = CountRoom - headSize;
    char *data = m_encoder.m_data;
    std::memcpy(data + m_countAt + gap, head, size_t(headSize));
    std::memmove(data + gap, data, size_t(m_countAt));
    QByteArray bytes = m_encoder.take();
    bytes.remove(0, gap); // moves the array's start, no copy
    m_rows = 0;
    return bytes;
}

} // namespace wire
