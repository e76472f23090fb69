/*
 * Turns values, rows and data packets into CBOR bytes appended to one growing buffer, which take()
 * hands over. Each item starts with a head giving its kind and its value, length or element count,
 * so counts must be known before the contents are written. value() picks the form by type and
 * recurses for arrays, while packet() sends its rows through row(), which checks each cell against
 * its field. Dates and times are formatted into small stack buffers first. Errors are thrown as
 * WireError, and bytes written before a throw stay in the buffer.
 */
#include "encoder.h"

#include "codec.h"
#include "local_time.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace wire {

namespace {

constexpr quint64 DateTag = 1004;  // RFC 8943 full-date text
constexpr quint64 DateTimeTag = 0; // RFC 3339 date-time text

[[noreturn]] void fail(const QString &text) { throw WireError(text.toStdString()); }

// Four digits are all the format has for a year. An invalid QDate reports year 0 and is refused
// here too. Qt gives no ISO text for years such as 12000, so the message then falls back to the
// bare number.
void checkYear(int year, const QDate &d)
{
    if (year < 1 || year > 9999)
        fail(QStringLiteral("the date %1 is outside the years 1 to 9999 that the wire can carry")
                 .arg(d.toString(Qt::ISODate).isEmpty() ? QString::number(year) : d.toString(Qt::ISODate)));
}

// Fills from the last digit backwards, padding with zeros: 7 at width 2 becomes "07". The value
// must not be negative, and digits beyond the width are dropped. No terminator is written; the
// result points just past the digits.
char *put(char *p, int v, int width)
{
    for (int i = width - 1; i >= 0; --i, v /= 10)
        p[i] = char('0' + v % 10);
    return p + width;
}

// "YYYY-MM-DD" into buf; returns its end.
char *formatDate(QDate d, char *buf)
{
    checkYear(d.year(), d);
    char *p = put(buf, d.year(), 4);
    *p++ = '-';
    p = put(p, d.month(), 2);
    *p++ = '-';
    return put(p, d.day(), 2);
}

// The RFC 3339 text of a wall-clock date and time into buf (at least 32 bytes), "Z" for
// UTC, else the offset (whole minutes); returns its length.
int formatWallClock(QDate date, QTime t, bool utc, int offset, char *buf)
{
    char *p = formatDate(date, buf);
    *p++ = 'T';
    p = put(p, t.hour(), 2);
    *p++ = ':';
    p = put(p, t.minute(), 2);
    *p++ = ':';
    p = put(p, t.second(), 2);
    // The fraction is left out when zero, otherwise it has three digits: 5 ms gives ".005". The
    // longest text is therefore 29 characters, with a fraction and a numeric offset.
    if (t.msec() != 0) {
        *p++ = '.';
        p = put(p, t.msec(), 3);
    }
    if (utc) {
        *p++ = 'Z';
    } else {
        // The offset comes in seconds. The sign is split off before the digits are formed, because
        // put() takes no negative numbers: -12600 is -210 minutes, so a = 210 and the text ends in
        // "-03:30".
        const int minutes = offset / 60;
        const int a = minutes < 0 ? -minutes : minutes;
        *p++ = minutes < 0 ? '-' : '+';
        p = put(p, a / 60, 2);
        *p++ = ':';
        p = put(p, a % 60, 2);
    }
    return int(p - buf);
}

// The RFC 3339 text of dt into buf (at least 32 bytes); returns its length.
int formatDateTime(const QDateTime &in, char *buf)
{
    QDateTime dt = in;
    int offset = dt.timeSpec() == Qt::LocalTime ? localOffsetFromUtc(dt) : dt.offsetFromUtc();
    // RFC 3339 offsets have no seconds (old local mean times do): write such instants in UTC.
    if (offset % 60 != 0) {
        // The conversion can move the date across midnight, so the year check applies to the UTC
        // date. It also makes timeSpec() UTC, which selects the "Z" form below.
        dt = dt.toUTC();
        offset = 0;
    }
    return formatWallClock(dt.date(), dt.time(), dt.timeSpec() == Qt::UTC, offset, buf);
}

} // namespace

QByteArray Encoder::take()
{
    // m_bytes is kept larger than what is written, so the spare tail is cut off first. Position
    // and pointer are reset because the storage leaves with the result.
    m_bytes.truncate(m_used);
    m_data = nullptr;
    m_used = 0;
    return std::exchange(m_bytes, QByteArray());
}

void Encoder::grow(qsizetype n)
{
    // At least doubling keeps the copying cost of many small writes low, with 256 bytes as the
    // smallest size. Resizing may move the storage, so m_data is fetched again and pointers into
    // the old buffer are no longer valid.
    m_bytes.resize(std::max({m_used + n, 2 * m_bytes.size(), qsizetype(256)}));
    m_data = m_bytes.data();
}

void Encoder::put(const char *s, qsizetype n) { std::memcpy(room(n), s, size_t(n)); }

QString Encoder::dateText(QDate d)
{
    char buf[16];
    return QString::fromLatin1(buf, formatDate(d, buf) - buf);
}

QString Encoder::dateTimeText(const QDateTime &dt)
{
    char buf[40];
    return QString::fromLatin1(buf, formatDateTime(dt, buf));
}

// Uses the shortest form that holds the argument, and buf needs up to 9 bytes. The major type
// fills the top three bits; the low five hold the argument itself below 24, or 24 to 27 for 1, 2,
// 4 or 8 big-endian bytes following. An array of 500 elements gives 99 01 F4.
int Encoder::headBytes(Major major, quint64 argument, char *buf)
{
    const char m = char(major << 5);
    if (argument < 24) {
        buf[0] = char(m | char(argument));
        return 1;
    }
    if (argument <= 0xFF) {
        buf[0] = char(m | 24);
        buf[1] = char(argument);
        return 2;
    }
    if (argument <= 0xFFFF) {
        buf[0] = char(m | 25);
        qToBigEndian(quint16(argument), buf + 1);
        return 3;
    }
    if (argument <= 0xFFFFFFFFu) {
        buf[0] = char(m | 26);
        qToBigEndian(quint32(argument), buf + 1);
        return 5;
    }
    buf[0] = char(m | 27);
    qToBigEndian(argument, buf + 1);
    return 9;
}

void Encoder::head(Major major, quint64 argument)
{
    char buf[9];
    put(buf, headBytes(major, argument, buf));
}

void Encoder::integer(qint64 i)
{
    if (i >= 0)
        head(MajorUnsigned, quint64(i));
    else
        head(MajorNegative, ~quint64(i)); // CBOR stores -1 - i
}

void Encoder::real(double d)
{
    char buf[9];
    buf[0] = char(0xFB);
    quint64 bits;
    std::memcpy(&bits, &d, sizeof bits);
    qToBigEndian(bits, buf + 1);
    put(buf, 9);
}

void Encoder::key(const char *latin1) { text(QLatin1StringView(latin1)); }

void Encoder::text(QStringView s)
{
    const qsizetype n = s.size();
    const char16_t *u = s.utf16();
    qsizetype i = 0;
    while (i < n && u[i] < 0x80)
        ++i;
    // The head counts UTF-8 bytes, not UTF-16 units: "né" has 2 units but 3 bytes. Pure ASCII has
    // one byte per unit, so it can skip the conversion and its temporary.
    if (i < n) {
        const QByteArray utf8 = s.toUtf8();
        head(MajorText, quint64(utf8.size()));
        put(utf8.constData(), utf8.size());
        return;
    }
    head(MajorText, quint64(n));
    // Space is requested only after the head is written, since writing the head can itself move
    // the buffer.
    char *out = room(n);
    for (i = 0; i < n; ++i)
        out[i] = char(u[i]);
}

void Encoder::dateTime(const QDateTime &dt, DateTimeText &last)
{
    // The same instant in the same kind of time gives the same text, but for a zone's own
    // offsets (not cached). Two
    // local date-times of the same DST state compare without asking the time zone.
    const Qt::TimeSpec kind = dt.timeSpec();
    // Equality of QDateTime compares instants only: 12:00+02:00 equals 11:00+01:00 although their
    // texts differ. Hence the kind of time and, for fixed offsets, the offset must match too.
    const bool same = last.length > 0 && kind != Qt::TimeZone && kind == last.dateTime.timeSpec() && dt == last.dateTime
        && (kind != Qt::OffsetFromUTC || dt.offsetFromUtc() == last.dateTime.offsetFromUtc());
    if (!same) {
        char buf[sizeof last.text];
        const int n = formatDateTime(dt, buf); // may throw: last stays whole
        std::memcpy(last.text, buf, size_t(n));
        last.length = n;
        last.dateTime = dt;
    }
    head(MajorTag, DateTimeTag);
    head(MajorText, quint64(last.length));
    put(last.text, last.length);
}

// The offset is in seconds and should be whole minutes, since there is no change to UTC here as in
// formatDateTime(). An offset of 0 is written "+00:00", not "Z".
void Encoder::localDateTime(QDate date, QTime time, int offset)
{
    char buf[40];
    const int n = formatWallClock(date, time, false, offset, buf); // may throw: nothing written yet
    head(MajorTag, DateTimeTag);
    head(MajorText, quint64(n));
    put(buf, n);
}

void Encoder::value(const Value &v, int depth)
{
    switch (v.type()) {
    case Value::Type::Null: *room(1) = char(0xF6); break;
    case Value::Type::Bool: *room(1) = char(v.toBool() ? 0xF5 : 0xF4); break;
    case Value::Type::Integer: integer(v.toInteger()); break;
    case Value::Type::Double: real(v.toDouble()); break;
    case Value::Type::Text: {
        text(v.toText());
        break;
    }
    case Value::Type::Date: {
        char buf[16];
        const char *end = formatDate(v.toDate(), buf);
        head(MajorTag, DateTag);
        head(MajorText, quint64(end - buf));
        put(buf, end - buf);
        break;
    }
    case Value::Type::DateTime: dateTime(v.toDateTime(), m_lastDateTime); break;
    case Value::Type::Array: {
        // Only containers are checked, so a scalar is still accepted at depth MaxNesting. row()
        // relies on this.
        if (depth >= MaxNesting)
            fail(QStringLiteral("the value nests deeper than %1 levels").arg(MaxNesting));
        const ValueList &list = v.toArray();
        head(MajorArray, quint64(list.size()));
        for (const Value &e : list)
            value(e, depth + 1);
        break;
    }
    case Value::Type::Packet:
        if (depth >= MaxNesting)
            fail(QStringLiteral("the value nests deeper than %1 levels").arg(MaxNesting));
        // A packet that already has its encoded bytes is copied as it stands, without going
        // through packet() and its checks.
        if (const QByteArray *encoded = v.encodedPacketBytes())
            put(encoded->constData(), encoded->size());
        else
            packet(v.toPacket());
        break;
    }
}

void Encoder::row(const DataPacket &p, const Row &r, const char *what, qsizetype index,
                  std::vector<DateTimeText> &dateTimes)
{
    const qsizetype width = p.fields.size();
    if (qsizetype(r.size()) != width)
        fail(QStringLiteral("%1 %2 has %3 values, the packet has %4 fields")
                 .arg(QLatin1StringView(what))
                 .arg(index)
                 .arg(r.size())
                 .arg(width));
    head(MajorArray, quint64(width));
    for (qsizetype i = 0; i < width; ++i) {
        const FieldDef &f = p.fields[i];
        const Value &v = r[size_t(i)];
        // Checked before the cell is written, so that the column's values agree with the type
        // declared in the packet's fields.
        if (!fitsField(f.type, v.type()))
            fail(QStringLiteral("%1 %2, field %3: a value of type %4 does not fit a %5 field")
                     .arg(QLatin1StringView(what))
                     .arg(index)
                     .arg(f.name, Value::typeName(v.type()), fieldTypeName(f.type)));
        // Whole numbers in a Float field are written as doubles, so 3 goes out as 3.0 and not as a
        // CBOR integer.
        if (f.type == FieldType::Float && v.type() == Value::Type::Integer)
            real(v.toDouble());
        else if (v.type() == Value::Type::DateTime)
            dateTime(v.toDateTime(), dateTimes[size_t(i)]);
        else
            value(v, MaxNesting); // scalars only: they never nest
    }
}

void Encoder::packet(const DataPacket &p)
{
    // Statuses are either absent altogether or given one per row, matched by position.
    if (!p.status.empty() && p.status.size() != p.rows.size())
        fail(QStringLiteral("the packet has %1 row statuses for %2 rows").arg(p.status.size()).arg(p.rows.size()));

    // Rows take several bytes a value: grow once rather than by doubling from small, and never
    // below doubling, so that many small packets in a row still grow geometrically.
    const qsizetype need = qsizetype(p.rows.size()) * p.fields.size() * 8 + 64;
    // An estimate, not a limit: 1000 rows of 5 fields ask for 40064 bytes, and longer contents
    // still grow the buffer later.
    if (m_bytes.size() - m_used < need)
        grow(need);
    // One cache per column, shared by rows, originals and deleted rows, so that two date-time
    // columns with different repeating values don't displace each other's text.
    std::vector<DateTimeText> dateTimes(size_t(p.fields.size()));
    head(MajorTag, PacketTag);
    // The map head states the number of entries in advance: fields and rows, plus one for each
    // optional part that isn't empty. These conditions must match the ones guarding the sections
    // below, or the map would be malformed.
    startMap(2 + (p.status.empty() ? 0 : 1) + (p.originals.empty() ? 0 : 1) + (p.deleted.empty() ? 0 : 1));

    key("fields");
    head(MajorArray, quint64(p.fields.size()));
    for (const FieldDef &f : p.fields) {
        // The cast to unsigned below would turn a negative size into a huge number.
        if (f.size < 0)
            fail(QStringLiteral("field %1 has a negative size").arg(f.name));
        head(MajorArray, 4);
        text(QStringView(f.name));
        head(MajorUnsigned, quint64(f.type));
        head(MajorUnsigned, quint64(f.size));
        head(MajorUnsigned, quint64(f.flags));
    }

    key("rows");
    head(MajorArray, quint64(p.rows.size()));
    for (size_t i = 0; i < p.rows.size(); ++i)
        row(p, p.rows[i], "row", qsizetype(i), dateTimes);

    if (!p.status.empty()) {
        key("status");
        head(MajorArray, quint64(p.status.size()));
        for (RowStatus s : p.status)
            head(MajorUnsigned, quint64(s));
    }
    if (!p.originals.empty()) {
        key("originals");
        head(MajorArray, quint64(p.originals.size()));
        for (const auto &[index, original] : p.originals) {
            // The range is tested before the index is used on the statuses. Each original is
            // written as a pair of row index and old row, which ties it to its modified row.
            if (index < 0 || index >= qsizetype(p.rows.size()) || p.status.empty()
                || p.status[size_t(index)] != RowStatus::Modified)
                fail(QStringLiteral("the original of row %1 does not belong to a modified row").arg(index));
            head(MajorArray, 2);
            integer(qint64(index));
            row(p, original, "original row", index, dateTimes);
        }
    }
    if (!p.deleted.empty()) {
        key("deleted");
        head(MajorArray, quint64(p.deleted.size()));
        for (size_t i = 0; i < p.deleted.size(); ++i)
            row(p, p.deleted[i], "deleted row", qsizetype(i), dateTimes);
    }
}

} // namespace wire
