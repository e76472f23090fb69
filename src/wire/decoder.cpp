/*
 * Reads one CBOR item from a byte array into a value by recursive descent and throws at the first
 * thing the wire does not allow. Readers peek at an item's head, check its kind and length, and
 * then move the shared position past it. Open maps are counted on a stack, and memory is charged
 * to a budget along the way; a negative budget means no limit. A data packet is tried as columns
 * first if the decoder is set so, and is read again as rows when it carries unsent changes. Small
 * caches per column share repeated texts and date-times.
 */
#include "decoder.h"

#include "codec.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace wire {

namespace {

// CBOR's registered tags for a date text and a date-time text.
constexpr quint64 DateTag = 1004;
constexpr quint64 DateTimeTag = 0;

// The order is the wire format: each value is the top three bits of an item's first byte, as
// peek() extracts them. The byte 0x63 gives 3, a text, and its low five bits give the length 3.
enum Major : quint8 {
    MajorUnsigned,
    MajorNegative,
    MajorBytes,
    MajorText,
    MajorArray,
    MajorMap,
    MajorTag,
    MajorSimple
};
constexpr quint8 Indefinite = 31;
// In bytes. A longer cell text is converted anew each time instead of being looked up in its
// column's cache.
constexpr qsizetype MaxSharedLength = 64;
// What the allocator adds to a block, and a date-time's private part with its allocation
constexpr quint64 AllocationCost = 16;
constexpr quint64 DateTimeCost = 64;
// a nested array: its shared list and the list's block, before its elements
constexpr quint64 ArrayCost = 96;

// Cuts text from the input at 40 characters, so that a message stays readable however long the
// text was.
QString quoted(QStringView s)
{
    constexpr qsizetype shown = 40;
    if (s.size() > shown)
        return u'"' + s.left(shown).toString() + QStringLiteral("...\"");
    return u'"' + s.toString() + u'"';
}

// Digits at s[pos..pos+n), or -1.
int digits(QStringView s, qsizetype pos, int n)
{
    if (pos + n > s.size())
        return -1;
    int v = 0;
    for (int i = 0; i < n; ++i) {
        const char16_t c = s[pos + i].unicode();
        // Accepts ASCII digits alone. A sign, a space or a digit of another script gives -1, which
        // a general number parser might let through.
        if (c < u'0' || c > u'9')
            return -1;
        v = v * 10 + (c - u'0');
    }
    return v;
}

// Widens a half-precision number: one sign bit, five exponent bits, ten mantissa bits. For 0x3C00
// the exponent is 15 and the mantissa 0, giving 1024 * 2^-10 = 1. Exponent 0 has no implied
// leading bit, so 0x0001 is 2^-24; exponent 31 holds infinity and NaN.
double halfToDouble(quint16 h)
{
    const int exponent = (h >> 10) & 0x1F;
    const int mantissa = h & 0x3FF;
    double d;
    if (exponent == 0)
        d = std::ldexp(double(mantissa), -24);
    else if (exponent != 31)
        d = std::ldexp(double(mantissa + 1024), exponent - 25);
    else
        d = mantissa == 0 ? std::numeric_limits<double>::infinity() : std::numeric_limits<double>::quiet_NaN();
    return (h & 0x8000) ? -d : d;
}

} // namespace

// m_data points into m_bytes, so m_bytes has to be declared before it and must not change while
// decoding.
Decoder::Decoder(const QByteArray &cbor)
    : m_bytes(cbor),
      m_data(reinterpret_cast<const uchar *>(m_bytes.constData())),
      m_size(m_bytes.size())
{
}

// Throws and so never returns. Callers rely on this: readInteger() and value() end in a failure
// with no return after it.
void Decoder::fail(const QString &text) const { throw WireError(text.toStdString()); }

void Decoder::failEnd() const
{
    fail(QStringLiteral("the CBOR data ends early (truncated after %1 bytes)").arg(m_size));
}

void Decoder::failMalformed(qsizetype at, const QString &why) const
{
    fail(QStringLiteral("malformed CBOR near byte %1: %2").arg(at).arg(why));
}

// Decodes the head at m_pos without moving it, so a caller can look first and then hand the same
// item to another reader. h.end is the first byte after the head, which is where a string's bytes
// or an array's first element begin.
Decoder::Head Decoder::peek() const
{
    if (m_pos >= m_size)
        failEnd();
    Head h;
    const uchar initial = m_data[m_pos];
    h.major = initial >> 5;
    h.info = initial & 0x1F;
    qsizetype extra = 0;
    if (h.info < 24) {
        h.argument = h.info;
    } else if (h.info <= 27) {
        // 24 to 27 announce 1, 2, 4 or 8 argument bytes. The bytes 19 01 00 have info 25, so two
        // bytes follow and the argument is 256.
        extra = qsizetype(1) << (h.info - 24);
    } else if (h.info == Indefinite) {
        // Only strings and containers may be of indefinite length; their readers refuse it
        // with their own message.
        if (h.major == MajorSimple)
            failMalformed(m_pos, QStringLiteral("a break outside an indefinite-length item"));
        if (h.major == MajorUnsigned || h.major == MajorNegative || h.major == MajorTag)
            failMalformed(m_pos, QStringLiteral("an indefinite length on an item that has none"));
    } else {
        failMalformed(m_pos, QStringLiteral("the reserved additional information %1").arg(h.info));
    }
    // Compares with what is left after the first byte, which cannot be negative here because m_pos
    // is below m_size.
    if (extra > m_size - m_pos - 1)
        failEnd();
    for (qsizetype i = 0; i < extra; ++i)
        h.argument = (h.argument << 8) | m_data[m_pos + 1 + i];
    h.end = m_pos + 1 + extra;
    // CBOR forbids the two-byte form below 32, where it would spell a value a second way: F8 16
    // would be another null beside F6.
    if (h.major == MajorSimple && h.info == 24 && h.argument < 32)
        failMalformed(m_pos, QStringLiteral("the simple value %1 in the two-byte form").arg(h.argument));
    return h;
}

QString Decoder::kindName(const Head &h) const
{
    switch (h.major) {
    case MajorUnsigned:
    case MajorNegative: return QStringLiteral("an integer");
    case MajorBytes: return QStringLiteral("a byte string");
    case MajorText: return QStringLiteral("text");
    case MajorArray: return QStringLiteral("an array");
    case MajorMap: return QStringLiteral("a map");
    case MajorTag: return QStringLiteral("a tagged item (tag %1)").arg(h.argument);
    default: break;
    }
    switch (h.info) {
    case 20:
    case 21: return QStringLiteral("a Boolean");
    case 22: return QStringLiteral("null");
    case 25:
    case 26:
    case 27: return QStringLiteral("a floating-point number");
    // The two-byte form carries its number in the argument, the short form in the info bits.
    default: return QStringLiteral("the simple value %1").arg(h.info == 24 ? h.argument : quint64(h.info));
    }
}

void Decoder::failWrongKind(const Head &h, const QString &expected, const QString &what) const
{
    fail(QStringLiteral("%1 must be %2, not %3").arg(what, expected, kindName(h)));
}

// Returns a pointer into the input and moves past the string without copying or charging anything.
// This lets the cell readers compare the bytes with their cache before they pay for a QString.
const char *Decoder::stringBytes(const Head &h, qsizetype &n)
{
    if (h.info == Indefinite)
        fail(QStringLiteral("indefinite-length text strings are not used on this wire (near byte %1)").arg(m_pos));
    // Compared as unsigned 64-bit numbers before the conversion to qsizetype, so a huge declared
    // length cannot turn negative and slip through.
    if (h.argument > quint64(m_size - h.end))
        failEnd();
    n = qsizetype(h.argument);
    m_pos = h.end + n;
    return reinterpret_cast<const char *>(m_data + h.end);
}

// Pure ASCII takes a fast path that needs no UTF-8 check. Other text is validated first, because
// fromUtf8() would quietly put replacement characters in place of bad bytes. The position at is
// passed in for the message, as m_pos is already past the string.
QString Decoder::makeString(const char *bytes, qsizetype n, qsizetype at)
{
    spendText(n);
    qsizetype i = 0;
    while (i < n && uchar(bytes[i]) < 0x80)
        ++i;
    if (i == n)
        return QString::fromLatin1(bytes, n);
    if (!QByteArrayView(bytes, n).isValidUtf8())
        fail(QStringLiteral("a text string is not valid UTF-8 (near byte %1)").arg(at));
    return QString::fromUtf8(bytes, n);
}

QString Decoder::readString(const Head &h)
{
    qsizetype n = 0;
    const char *bytes = stringBytes(h, n);
    return makeString(bytes, n, h.end);
}

QString Decoder::readText(const QString &what)
{
    const Head h = peek();
    if (h.major != MajorText)
        failWrongKind(h, QStringLiteral("text"), what);
    return readString(h);
}

quint64 Decoder::readUnsigned(const QString &what)
{
    const Head h = peek();
    if (h.major != MajorUnsigned)
        failWrongKind(h, QStringLiteral("an unsigned integer"), what);
    m_pos = h.end;
    return h.argument;
}

qint64 Decoder::readInteger(const QString &what)
{
    constexpr quint64 max = quint64(std::numeric_limits<qint64>::max());
    const Head h = peek();
    if (h.major == MajorUnsigned) {
        if (h.argument > max)
            fail(QStringLiteral("%1: the integer %2 is above the 64-bit signed range").arg(what).arg(h.argument));
        m_pos = h.end;
        return qint64(h.argument);
    }
    if (h.major == MajorNegative) {
        // CBOR stores -1 - n; n above max does not fit.
        if (h.argument > max)
            fail(QStringLiteral("%1: a negative integer is below the 64-bit signed range").arg(what));
        m_pos = h.end;
        // Negating before subtracting keeps the lowest value in range: an argument of 2^63 - 1
        // gives -2^63. An argument of 0 gives -1.
        return -qint64(h.argument) - 1;
    }
    failWrongKind(h, QStringLiteral("an integer"), what);
}

// Leaves m_pos on the first element. Nothing closes an array later, so the caller must read
// exactly as many items as this returns, or the following reads are out of step.
quint64 Decoder::enterArray(const QString &what)
{
    const Head h = peek();
    if (h.major != MajorArray)
        failWrongKind(h, QStringLiteral("an array"), what);
    if (h.info == Indefinite)
        fail(QStringLiteral("%1: indefinite-length arrays are not used on this wire").arg(what));
    // Every element takes at least one byte: a longer declaration is a lie.
    if (h.argument > quint64(m_size - m_pos))
        fail(QStringLiteral("%1 declares %2 elements, more than the %3 bytes that remain")
                 .arg(what)
                 .arg(h.argument)
                 .arg(m_size - m_pos));
    // Paid before an element is read, which lets value() and the row list reserve the declared
    // count. Rows go through enterRow() instead, which makes the same charge per value.
    spend(h.argument, sizeof(Value), what);
    m_pos = h.end;
    return h.argument;
}

// Checks before it subtracts, because a budget driven below zero would read as no limit from then
// on. With 100 bytes left, three elements of 40 are refused; two are accepted and leave 20.
void Decoder::spend(quint64 elements, quint64 bytesEach, const QString &what)
{
    if (m_budget < 0)
        return;
    // elements is below the frame's size, so the product cannot overflow
    if (elements * bytesEach > quint64(m_budget))
        fail(QStringLiteral("%1 declares %2 elements: more than a frame of %3 bytes may hold")
                 .arg(what)
                 .arg(elements)
                 .arg(m_size));
    m_budget -= qint64(elements * bytesEach);
}

// A text of 4 bytes costs 2 * 4 + 32 = 40. An empty one is free.
void Decoder::spendText(qsizetype bytes)
{
    if (m_budget < 0 || bytes == 0)
        return;
    // UTF-16 takes at most two bytes for each byte of UTF-8; the header and the allocator's
    // rounding about 32 more
    const qint64 cost = 2 * qint64(bytes) + 32;
    if (cost > m_budget)
        fail(QStringLiteral("a text of %1 bytes: more than a frame of %2 bytes may hold").arg(bytes).arg(m_size));
    m_budget -= cost;
}

void Decoder::enterMap(const QString &what)
{
    const Head h = peek();
    if (h.major != MajorMap)
        failWrongKind(h, QStringLiteral("a map"), what);
    if (h.info == Indefinite)
        fail(QStringLiteral("%1: indefinite-length maps are not used on this wire").arg(what));
    // An entry is a key and a value of at least one byte each, so no more than half the remaining
    // bytes can be entries.
    if (h.argument > quint64(m_size - m_pos) / 2)
        fail(QStringLiteral("%1 declares %2 entries, more than the %3 bytes that remain")
                 .arg(what)
                 .arg(h.argument)
                 .arg(m_size - m_pos));
    m_pos = h.end;
    // The stack holds the entries still to come in each open map, innermost last. nextKey() counts
    // the top one down.
    m_maps.push_back(h.argument);
}

// After true, the caller must read exactly one value before asking again. The false that ends a
// map also removes it from the stack, so one more call would count against the enclosing map. A
// map of two entries answers true, true, false.
bool Decoder::nextKey(QString &key)
{
    if (m_maps.empty())
        fail(QStringLiteral("a map key was asked for outside a map"));
    if (m_maps.back() == 0) {
        m_maps.pop_back();
        return false;
    }
    --m_maps.back();
    const Head h = peek();
    if (h.major != MajorText)
        failWrongKind(h, QStringLiteral("text"), QStringLiteral("a map key"));
    key = readString(h);
    return true;
}

qint64 Decoder::integer(const QString &what) { return readInteger(what); }

QString Decoder::text(const QString &what) { return readText(what); }

void Decoder::finish()
{
    const qsizetype rest = m_size - m_pos;
    if (rest > 0)
        fail(QStringLiteral("%1 trailing bytes after the CBOR item").arg(rest));
}

Value Decoder::dateTimeValue(DateTimeCache &cache) { return Value(readDateTime(cache)); }

// Expects the tag to be consumed already and m_pos to be on the text. A repeat of the cached bytes
// skips conversion, parsing and the charge to the budget.
QDateTime Decoder::readDateTime(DateTimeCache &cache)
{
    const Head h = peek();
    if (h.major != MajorText)
        failWrongKind(h, QStringLiteral("text"), QStringLiteral("a date-time (tag 0)"));
    qsizetype n = 0;
    const char *bytes = stringBytes(h, n);
    // A repeat of bytes already checked and parsed.
    if (n == cache.length && std::memcmp(bytes, cache.text, size_t(n)) == 0)
        return cache.value;
    const QString s = makeString(bytes, n, h.end);
    spend(1, DateTimeCost, QStringLiteral("a date-time"));
    const QDateTime dt = parseDateTime(s);
    if (!dt.isValid())
        fail(QStringLiteral("invalid date-time text %1 (RFC 3339 with an offset expected)").arg(quoted(s)));
    // Reached after the text has parsed, so a later hit needs no check. A text too long for the
    // buffer, such as one with a very long fraction, is parsed each time.
    if (n <= qsizetype(sizeof cache.text)) {
        std::memcpy(cache.text, bytes, size_t(n));
        cache.length = n;
        cache.value = dt;
    }
    return dt;
}

// Arrays recurse with depth + 1, and the bound keeps a deeply nested input from using up the
// stack. Row cells are read with depth already at the bound, so an array or a packet inside a cell
// is refused.
Value Decoder::value(int depth)
{
    const Head h = peek();
    switch (h.major) {
    case MajorUnsigned:
    case MajorNegative: return Value(readInteger(QStringLiteral("a value")));
    case MajorText: return Value(readString(h));
    case MajorArray: {
        if (depth >= MaxNesting)
            fail(QStringLiteral("the data nests deeper than %1 levels").arg(MaxNesting));
        const quint64 n = enterArray(QStringLiteral("an array"));
        spend(1, ArrayCost, QStringLiteral("an array"));
        ValueList list;
        // Under a budget the declared length is paid for already; without one the list grows
        // with what is read, not with what is declared.
        if (m_budget >= 0)
            list.reserve(qsizetype(n));
        for (quint64 i = 0; i < n; ++i)
            list.append(value(depth + 1));
        return Value(std::move(list));
    }
    case MajorTag: {
        // The tag is consumed here, so the readers below start at its content.
        m_pos = h.end;
        if (h.argument == DateTag) {
            const QString s = readText(QStringLiteral("a date (tag 1004)"));
            const QDate d = parseDate(s);
            if (!d.isValid())
                fail(QStringLiteral("invalid date text %1 (YYYY-MM-DD expected)").arg(quoted(s)));
            return Value(d);
        }
        if (h.argument == DateTimeTag)
            return dateTimeValue(m_lastDateTime);
        if (h.argument == PacketTag) {
            if (depth >= MaxNesting)
                fail(QStringLiteral("the data nests deeper than %1 levels").arg(MaxNesting));
            if (m_columnPackets) {
                // Saved to undo a column attempt that gives up half-way: it leaves its map open on
                // the stack and has spent part of the budget. Without the restore the second
                // reading would pay twice for the same bytes.
                const std::size_t maps = m_maps.size();
                const qint64 budget = m_budget;
                DataPacket fields;
                ColumnPacket columns;
                if (packetInto(fields, &columns))
                    return Value::columnPacket(std::move(columns));
                // unsent changes: read it again, into rows
                m_pos = h.end;
                m_maps.resize(maps);
                m_budget = budget;
            }
            return Value(packet());
        }
        fail(QStringLiteral("unknown CBOR tag %1").arg(h.argument));
    }
    case MajorSimple: {
        m_pos = h.end;
        switch (h.info) {
        case 20: return Value(false);
        case 21: return Value(true);
        case 22: return Value();
        case 25: return Value(halfToDouble(quint16(h.argument)));
        case 26: {
            // peek() has already put the big-endian bytes together as a number, so its bits are
            // copied unchanged. 0x3FC00000 gives 1.5.
            const quint32 bits = quint32(h.argument);
            float f;
            std::memcpy(&f, &bits, sizeof f);
            return Value(double(f));
        }
        case 27: {
            double d;
            std::memcpy(&d, &h.argument, sizeof d);
            return Value(d);
        }
        default: break;
        }
        // CBOR's undefined, simple value 23, ends here too.
        fail(QStringLiteral("the CBOR simple value %1 is not a value of this wire")
                 .arg(h.info == 24 ? h.argument : quint64(h.info)));
    }
    default: break;
    }
    fail(QStringLiteral("%1 is not a value of this wire (near byte %2)").arg(kindName(h)).arg(m_pos));
}

// Reads one cell and checks it against its field. Short texts and date-times go through the
// column's cache; other kinds, and columns without a cache, go through value().
Value Decoder::rowValue(const FieldDef &f, ColumnCache *cache, qsizetype row, const char *what)
{
    const Head h = peek();
    // Judged from the head alone, so the message can name the row and field, and nothing nested is
    // decoded or charged first.
    if (h.major == MajorBytes || h.major == MajorArray || h.major == MajorMap
        || (h.major == MajorTag && h.argument == PacketTag))
        fail(QStringLiteral("%1 %2, field %3: %4 does not fit a %5 field")
                 .arg(QLatin1StringView(what))
                 .arg(row)
                 .arg(f.name, kindName(h), fieldTypeName(f.type)));
    if (!cache)
        return checkedRowValue(f, value(MaxNesting), row, what);
    if (h.major == MajorText) {
        qsizetype n = 0;
        const char *bytes = stringBytes(h, n);
        if (n == 0 || n > MaxSharedLength)
            return checkedRowValue(f, Value(makeString(bytes, n, h.end)), row, what);
        // A hit hands out the QString built earlier, so a repeated text costs a byte comparison
        // but no conversion and no budget.
        for (const ColumnCache::Text &t : cache->texts) {
            if (t.length == n && std::memcmp(t.bytes, bytes, size_t(n)) == 0)
                return checkedRowValue(f, Value(t.text), row, what);
        }
        // Slots are replaced in turn, the longest-held one first, whether or not it was matched
        // lately.
        ColumnCache::Text &slot = cache->texts[cache->nextText++ % cache->texts.size()];
        QString s = makeString(bytes, n, h.end); // may throw: the slot stays whole
        std::memcpy(slot.bytes, bytes, size_t(n));
        slot.text = std::move(s);
        slot.length = n;
        return checkedRowValue(f, Value(slot.text), row, what);
    }
    if (h.major == MajorTag && h.argument == DateTimeTag) {
        m_pos = h.end;
        return checkedRowValue(f, dateTimeValue(cache->dateTime), row, what);
    }
    return checkedRowValue(f, value(MaxNesting), row, what);
}

// Does the work of rowValue() for a column, handing texts and date-times over without wrapping
// them in a Value. Whatever does not match a fast path falls through with m_pos unmoved, and
// rowValue() reads the same item again from its head.
void Decoder::cellInto(const FieldDef &f, ColumnCache *cache, qsizetype row, Column &column)
{
    const Head h = peek();
    // The field type is part of the test so that a text in, say, an integer field goes to
    // rowValue() and gets its error there.
    if (cache && h.major == MajorText && fitsField(f.type, Value::Type::Text)) {
        qsizetype n = 0;
        const char *bytes = stringBytes(h, n);
        if (n == 0 || n > MaxSharedLength) {
            column.appendText(makeString(bytes, n, h.end));
            return;
        }
        for (const ColumnCache::Text &t : cache->texts) {
            if (t.length == n && std::memcmp(t.bytes, bytes, size_t(n)) == 0) {
                column.appendText(t.text);
                return;
            }
        }
        ColumnCache::Text &slot = cache->texts[cache->nextText++ % cache->texts.size()];
        QString s = makeString(bytes, n, h.end); // may throw: the slot stays whole
        std::memcpy(slot.bytes, bytes, size_t(n));
        slot.text = std::move(s);
        slot.length = n;
        column.appendText(slot.text);
        return;
    }
    if (cache && h.major == MajorTag && h.argument == DateTimeTag && fitsField(f.type, Value::Type::DateTime)) {
        m_pos = h.end;
        column.appendDateTime(readDateTime(cache->dateTime));
        return;
    }
    column.append(rowValue(f, cache, row, "row"));
}

// The last check before a value is stored. An integer is accepted in a floating-point field but
// widened, so 5 is kept as 5.0 and the field holds a single type of number.
Value Decoder::checkedRowValue(const FieldDef &f, Value v, qsizetype row, const char *what)
{
    if (!fitsField(f.type, v.type()))
        fail(QStringLiteral("%1 %2, field %3: a value of type %4 does not fit a %5 field")
                 .arg(QLatin1StringView(what))
                 .arg(row)
                 .arg(f.name, Value::typeName(v.type()), fieldTypeName(f.type)));
    if (f.type == FieldType::Float && v.type() == Value::Type::Integer)
        v = Value(v.toDouble());
    return v;
}

// Opens a row and insists on exactly one value per field. The callers go by the field count and
// not by the declared length, so a row of 4 values in a packet of 5 fields would otherwise swallow
// the start of the next row.
void Decoder::enterRow(const DataPacket &p, qsizetype index, const char *what)
{
    // Called once per row: the name is built only for a message.
    auto name = [&] { return QStringLiteral("%1 %2").arg(QLatin1StringView(what)).arg(index); };
    const Head h = peek();
    if (h.major != MajorArray)
        failWrongKind(h, QStringLiteral("an array"), name());
    if (h.info == Indefinite)
        fail(QStringLiteral("%1: indefinite-length arrays are not used on this wire").arg(name()));
    const qsizetype width = p.fields.size();
    if (h.argument != quint64(width))
        fail(QStringLiteral("%1 has %2 values, the packet has %3 fields").arg(name()).arg(h.argument).arg(width));
    if (m_budget >= 0) { // the name is built only where it may be needed
        spend(quint64(width), sizeof(Value), name());
        spend(1, AllocationCost, name());
    }
    m_pos = h.end;
}

Row Decoder::readRow(const DataPacket &p, std::vector<ColumnCache> &caches, qsizetype index, const char *what)
{
    enterRow(p, index, what);
    const qsizetype width = p.fields.size();
    Row r;
    r.reserve(size_t(width)); // bounded by the field definitions already read
    // Fields past the cached ones get a null cache and are decoded without sharing.
    for (qsizetype i = 0; i < width; ++i)
        r.push_back(rowValue(p.fields[i], size_t(i) < caches.size() ? &caches[size_t(i)] : nullptr, index, what));
    return r;
}

DataPacket Decoder::packet()
{
    DataPacket p;
    // Without columns, packetInto() cannot return false, so the result is not looked at.
    packetInto(p, nullptr);
    return p;
}

// Fills p alone when columns is null; otherwise p receives just the field list and the rows go
// into columns. False comes back only in the second case, on a key for unsent changes. The
// position, map stack, budget and both outputs are then left half-way, and the caller has to
// restore or discard them.
bool Decoder::packetInto(DataPacket &p, ColumnPacket *columns)
{
    enterMap(QStringLiteral("a data packet"));
    spend(1, sizeof(DataPacket) + AllocationCost, QStringLiteral("a data packet"));
    // A fixed bound, whatever the field list declares.
    constexpr qsizetype MaxCachedColumns = 64;
    std::vector<ColumnCache> caches;
    bool haveFields = false, haveRows = false, haveStatus = false, haveOriginals = false, haveDeleted = false;
    auto once = [this](bool &seen, const QString &key) {
        if (seen)
            fail(QStringLiteral("a data packet has the key \"%1\" twice").arg(key));
        seen = true;
    };
    // Cells are checked against the field types while they are read, so the fields must come
    // first. The status list needs no fields and may stand anywhere in the map.
    auto needFields = [&](const QString &key) {
        if (!haveFields)
            fail(QStringLiteral("a data packet has \"%1\" before \"fields\"").arg(key));
    };

    QString key;
    while (nextKey(key)) {
        if (key == u"fields") {
            once(haveFields, key);
            const quint64 count = enterArray(QStringLiteral("the field list"));
            QSet<QString> names;
            for (quint64 n = 0; n < count; ++n) {
                const qsizetype i = p.fields.size();
                const QString what = QStringLiteral("field definition %1").arg(i);
                const Head h = peek();
                // Gives the clearer message for a wrong element count. An item that is no array,
                // or one of indefinite length, is left for enterArray() to refuse.
                if (h.major == MajorArray && h.info != Indefinite && h.argument != 4)
                    fail(QStringLiteral("%1 has %2 elements, expected [name, type, size, flags]")
                             .arg(what)
                             .arg(h.argument));
                enterArray(what);
                spend(1, sizeof(FieldDef), what);
                FieldDef f;
                f.name = readText(what + QStringLiteral(": the name"));
                if (f.name.isEmpty())
                    fail(QStringLiteral("%1 has an empty name").arg(what));
                // Names are compared without regard to case, so "Name" and "NAME" count as the
                // same field.
                if (names.contains(f.name.toLower()))
                    fail(QStringLiteral("the field %1 appears twice").arg(f.name));
                names.insert(f.name.toLower());
                const quint64 type = readUnsigned(QStringLiteral("the type code of field %1").arg(f.name));
                // Makes the cast below valid. It depends on DateTime staying the highest type
                // code.
                if (type > quint64(FieldType::DateTime))
                    fail(QStringLiteral("field %1 has the unknown type code %2").arg(f.name).arg(type));
                f.type = FieldType(type);
                const quint64 size = readUnsigned(QStringLiteral("the size of field %1").arg(f.name));
                if (size > quint64(std::numeric_limits<int>::max()))
                    fail(QStringLiteral("field %1 has the size %2, out of range").arg(f.name).arg(size));
                f.size = int(size);
                const quint64 flags = readUnsigned(QStringLiteral("the flags of field %1").arg(f.name));
                if (flags > 0xFFFF)
                    fail(QStringLiteral("field %1 has the flags %2, out of range").arg(f.name).arg(flags));
                f.flags = quint16(flags);
                p.fields.append(f);
            }
            // Field 65 and later ones get no cache, which bounds this memory for a packet with a
            // very long field list.
            caches.resize(size_t(std::min(p.fields.size(), MaxCachedColumns)));
        } else if (key == u"rows") {
            once(haveRows, key);
            needFields(key);
            const quint64 count = enterArray(QStringLiteral("the row list"));
            if (columns) {
                columns->fields = p.fields;
                // the columns grow with what is read, not with what is declared
                for (const FieldDef &f : p.fields)
                    columns->columns.emplace_back(f.type);
                for (quint64 n = 0; n < count; ++n) {
                    const qsizetype row = columns->rows;
                    enterRow(p, row, "row");
                    for (qsizetype i = 0; i < p.fields.size(); ++i)
                        cellInto(p.fields[i], size_t(i) < caches.size() ? &caches[size_t(i)] : nullptr, row,
                                 columns->columns[size_t(i)]);
                    // Counted after the last cell, so rows is the number of complete rows and also
                    // the index used in messages.
                    ++columns->rows;
                }
                // Goes on to the next key. A key for unsent changes that follows the rows still
                // discards the columns just filled.
                continue;
            }
            if (m_budget >= 0)
                p.rows.reserve(size_t(count));
            for (quint64 n = 0; n < count; ++n)
                p.rows.push_back(readRow(p, caches, qsizetype(p.rows.size()), "row"));
        } else if (columns && (key == u"status" || key == u"originals" || key == u"deleted")) {
            // The key itself decides, so an empty list under it sends the packet to the row form
            // as well.
            return false;
        } else if (key == u"status") {
            once(haveStatus, key);
            const quint64 count = enterArray(QStringLiteral("the row status list"));
            for (quint64 n = 0; n < count; ++n) {
                const quint64 s = readUnsigned(QStringLiteral("a row status"));
                if (s > quint64(RowStatus::Modified))
                    fail(QStringLiteral("row %1 has the unknown status %2").arg(p.status.size()).arg(s));
                p.status.push_back(RowStatus(s));
            }
        } else if (key == u"originals") {
            once(haveOriginals, key);
            needFields(key);
            const quint64 count = enterArray(QStringLiteral("the original rows"));
            for (quint64 n = 0; n < count; ++n) {
                const QString what = QStringLiteral("original %1").arg(p.originals.size());
                const Head h = peek();
                if (h.major == MajorArray && h.info != Indefinite && h.argument != 2)
                    fail(QStringLiteral("%1 has %2 elements, expected [row index, row]").arg(what).arg(h.argument));
                enterArray(what);
                const qint64 index = readInteger(what + QStringLiteral(": the row index"));
                // The index is stored unchecked, since the rows and statuses it refers to may come
                // later in the map. The checks after the loop cover it.
                p.originals.emplace_back(index, readRow(p, caches, index, "original row"));
            }
        } else if (key == u"deleted") {
            once(haveDeleted, key);
            needFields(key);
            const quint64 count = enterArray(QStringLiteral("the deleted rows"));
            for (quint64 n = 0; n < count; ++n)
                p.deleted.push_back(readRow(p, caches, qsizetype(p.deleted.size()), "deleted row"));
        } else {
            fail(QStringLiteral("a data packet has the unknown key %1").arg(quoted(key)));
        }
    }
    if (!haveFields)
        fail(QStringLiteral("a data packet has no \"fields\""));
    if (!haveRows)
        fail(QStringLiteral("a data packet has no \"rows\""));
    // An empty status list stands for no statuses at all and is accepted with any number of rows.
    if (!p.status.empty() && p.status.size() != p.rows.size())
        fail(QStringLiteral("a data packet has %1 row statuses for %2 rows").arg(p.status.size()).arg(p.rows.size()));
    std::vector<bool> seen(p.originals.empty() ? 0 : p.rows.size());
    for (const auto &o : p.originals) {
        const qint64 i = o.first;
        // The order matters: the range test comes before the index is used, and the status list is
        // either empty or as long as the rows thanks to the check above. An original for an
        // unmodified row is refused.
        if (i < 0 || i >= qint64(p.rows.size()) || p.status.empty() || p.status[size_t(i)] != RowStatus::Modified)
            fail(QStringLiteral("the original of row %1 does not belong to a modified row").arg(i));
        if (seen[size_t(i)])
            fail(QStringLiteral("row %1 has two originals").arg(i));
        seen[size_t(i)] = true;
    }
    return true;
}

QDate Decoder::parseDate(QStringView s)
{
    if (s.size() != 10 || s[4] != u'-' || s[7] != u'-')
        return QDate();
    const int y = digits(s, 0, 4), m = digits(s, 5, 2), d = digits(s, 8, 2);
    // Year 0000 and anything but digits are refused here. A month of 0 or 13 passes and is left to
    // QDate.
    if (y < 1 || m < 0 || d < 0)
        return QDate();
    return QDate(y, m, d); // invalid for a day that does not exist
}

QDateTime Decoder::parseDateTime(QStringView s)
{
    // YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)
    if (s.size() < 20)
        return QDateTime();
    // The shortest form, ending in Z, has 20 characters, so after the length test the fixed
    // positions up to 19 can be read.
    const QDate date = parseDate(s.left(10));
    const char16_t t = s[10].unicode();
    // A lower-case t or a space is accepted between date and time as well.
    if (!date.isValid() || (t != u'T' && t != u't' && t != u' ') || s[13] != u':' || s[16] != u':')
        return QDateTime();
    const int hh = digits(s, 11, 2), mm = digits(s, 14, 2), ss = digits(s, 17, 2);
    if (hh < 0 || mm < 0 || ss < 0)
        return QDateTime();
    qsizetype pos = 19;
    int ms = 0;
    if (s[pos] == u'.') {
        ++pos;
        const qsizetype start = pos;
        // Keeps milliseconds and drops further digits, as the scale runs 100, 10, 1, 0. A fraction
        // of .5 gives 500, and .1239 gives 123 without rounding.
        int scale = 100;
        while (pos < s.size() && s[pos] >= u'0' && s[pos] <= u'9') {
            ms += (s[pos].unicode() - u'0') * scale;
            scale /= 10;
            ++pos;
        }
        // A point with no digit after it is refused.
        if (pos == start)
            return QDateTime();
    }
    const QTime time(hh, mm, ss, ms);
    // QTime refuses hour 24 and second 60. The position test catches a fraction that runs to the
    // end of the text with no zone behind it.
    if (!time.isValid() || pos >= s.size())
        return QDateTime();
    const char16_t z = s[pos].unicode();
    if ((z == u'Z' || z == u'z') && pos + 1 == s.size())
        return QDateTime(date, time, Qt::UTC);
    // The sign and HH:MM make exactly six characters, so anything missing or left over is refused.
    if ((z != u'+' && z != u'-') || pos + 6 != s.size() || s[pos + 3] != u':')
        return QDateTime();
    const int oh = digits(s, pos + 1, 2), om = digits(s, pos + 4, 2);
    if (oh < 0 || om < 0 || oh > 23 || om > 59)
        return QDateTime();
    // In seconds east of UTC: -03:30 gives (3 * 60 + 30) * 60 * -1 = -12600.
    const int offset = (oh * 60 + om) * 60 * (z == u'-' ? -1 : 1);
    return QDateTime(date, time, Qt::OffsetFromUTC, offset);
}

} // namespace wire
