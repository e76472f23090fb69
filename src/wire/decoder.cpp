#include "decoder.h"

#include "codec.h"

#include <QSet>

#include <algorithm>
#include <limits>

namespace wire {

namespace {

constexpr quint64 DateTag = 1004;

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
        if (c < u'0' || c > u'9')
            return -1;
        v = v * 10 + (c - u'0');
    }
    return v;
}

} // namespace

Decoder::Decoder(const QByteArray &cbor) : m_reader(cbor), m_size(cbor.size()) {}

void Decoder::fail(const QString &text) const
{
    throw WireError(text.toStdString());
}

void Decoder::check()
{
    const QCborError e = m_reader.lastError();
    if (e.c == QCborError::NoError)
        return;
    if (e.c == QCborError::EndOfFile)
        fail(QStringLiteral("the CBOR data ends early (truncated after %1 bytes)").arg(m_size));
    if (e.c == QCborError::InvalidUtf8String)
        fail(QStringLiteral("a text string is not valid UTF-8 (near byte %1)").arg(m_reader.currentOffset()));
    fail(QStringLiteral("malformed CBOR near byte %1: %2").arg(m_reader.currentOffset()).arg(e.toString()));
}

QString Decoder::kindName()
{
    using R = QCborStreamReader;
    switch (m_reader.type()) {
    case R::UnsignedInteger:
    case R::NegativeInteger: return QStringLiteral("an integer");
    case R::ByteString: return QStringLiteral("a byte string");
    case R::TextString: return QStringLiteral("text");
    case R::Array: return QStringLiteral("an array");
    case R::Map: return QStringLiteral("a map");
    case R::Tag: return QStringLiteral("a tagged item (tag %1)").arg(quint64(m_reader.toTag()));
    case R::SimpleType:
        if (m_reader.isNull())
            return QStringLiteral("null");
        if (m_reader.isBool())
            return QStringLiteral("a Boolean");
        return QStringLiteral("the simple value %1").arg(int(m_reader.toSimpleType()));
    case R::Float16:
    case R::Float:
    case R::Double: return QStringLiteral("a floating-point number");
    case R::Invalid: break;
    }
    check();
    return QStringLiteral("the end of the data");
}

void Decoder::failWrongKind(const QString &expected, const QString &what)
{
    check();
    fail(QStringLiteral("%1 must be %2, not %3").arg(what, expected, kindName()));
}

QString Decoder::readString()
{
    if (!m_reader.isLengthKnown())
        fail(QStringLiteral("indefinite-length text strings are not used on this wire (near byte %1)")
                 .arg(m_reader.currentOffset()));
    // A definite-length string comes in one chunk. Short ones (keys, names, tokens) are read
    // as bytes on the stack and checked here; that skips a decoder set-up per string.
    const qint64 at = m_reader.currentOffset();
    const qsizetype n = m_reader.currentStringChunkSize();
    constexpr qsizetype Short = 256;
    if (n >= 0 && n <= Short && n <= m_size - at) {
        char bytes[Short];
        auto r = m_reader.readStringChunk(bytes, n);
        while (r.status == QCborStreamReader::Ok && r.data == n)
            r = m_reader.readStringChunk(nullptr, 0);
        if (r.status != QCborStreamReader::EndOfString) {
            check();
            fail(QStringLiteral("malformed text string near byte %1").arg(m_reader.currentOffset()));
        }
        bool ascii = true;
        for (qsizetype i = 0; i < n && ascii; ++i)
            ascii = uchar(bytes[i]) < 0x80;
        if (ascii)
            return QString::fromLatin1(bytes, n);
        if (!QByteArrayView(bytes, n).isValidUtf8())
            fail(QStringLiteral("a text string is not valid UTF-8 (near byte %1)").arg(at));
        return QString::fromUtf8(bytes, n);
    }
    auto r = m_reader.readString();
    QString s = std::move(r.data);
    while (r.status == QCborStreamReader::Ok) {
        r = m_reader.readString();
        if (r.status == QCborStreamReader::Ok)
            s += r.data;
    }
    if (r.status == QCborStreamReader::Error) {
        check();
        fail(QStringLiteral("malformed text string near byte %1").arg(m_reader.currentOffset()));
    }
    return s;
}

quint64 Decoder::readUnsigned(const QString &what)
{
    if (!m_reader.isUnsignedInteger())
        failWrongKind(QStringLiteral("an unsigned integer"), what);
    const quint64 u = m_reader.toUnsignedInteger();
    m_reader.next();
    check();
    return u;
}

qint64 Decoder::readInteger(const QString &what)
{
    constexpr quint64 max = quint64(std::numeric_limits<qint64>::max());
    if (m_reader.isUnsignedInteger()) {
        const quint64 u = m_reader.toUnsignedInteger();
        if (u > max)
            fail(QStringLiteral("%1: the integer %2 is above the 64-bit signed range").arg(what).arg(u));
        m_reader.next();
        check();
        return qint64(u);
    }
    if (m_reader.isNegativeInteger()) {
        // CBOR stores -1 - n; n above max does not fit.
        const quint64 n = quint64(m_reader.toNegativeInteger()) - 1;  // 0 stands for -2^64
        if (quint64(m_reader.toNegativeInteger()) == 0 || n > max)
            fail(QStringLiteral("%1: a negative integer is below the 64-bit signed range").arg(what));
        m_reader.next();
        check();
        return -qint64(n) - 1;
    }
    failWrongKind(QStringLiteral("an integer"), what);
}

void Decoder::enterArray(const QString &what)
{
    if (!m_reader.isArray())
        failWrongKind(QStringLiteral("an array"), what);
    if (!m_reader.isLengthKnown())
        fail(QStringLiteral("%1: indefinite-length arrays are not used on this wire").arg(what));
    // Every element takes at least one byte: a longer declaration is a lie.
    const quint64 n = m_reader.length();
    if (n > quint64(m_size - m_reader.currentOffset()))
        fail(QStringLiteral("%1 declares %2 elements, more than the %3 bytes that remain")
                 .arg(what).arg(n).arg(m_size - m_reader.currentOffset()));
    m_reader.enterContainer();
    check();
}

void Decoder::leave()
{
    m_reader.leaveContainer();
    check();
}

void Decoder::enterMap(const QString &what)
{
    if (!m_reader.isMap())
        failWrongKind(QStringLiteral("a map"), what);
    if (!m_reader.isLengthKnown())
        fail(QStringLiteral("%1: indefinite-length maps are not used on this wire").arg(what));
    const quint64 n = m_reader.length();
    if (n > quint64(m_size - m_reader.currentOffset()) / 2)
        fail(QStringLiteral("%1 declares %2 entries, more than the %3 bytes that remain")
                 .arg(what).arg(n).arg(m_size - m_reader.currentOffset()));
    m_reader.enterContainer();
    check();
}

bool Decoder::nextKey(QString &key)
{
    if (!m_reader.hasNext()) {
        leave();
        return false;
    }
    if (!m_reader.isString())
        failWrongKind(QStringLiteral("text"), QStringLiteral("a map key"));
    key = readString();
    return true;
}

qint64 Decoder::integer(const QString &what)
{
    return readInteger(what);
}

QString Decoder::text(const QString &what)
{
    if (!m_reader.isString())
        failWrongKind(QStringLiteral("text"), what);
    return readString();
}

void Decoder::finish()
{
    check();
    const qint64 rest = m_size - m_reader.currentOffset();
    if (rest > 0)
        fail(QStringLiteral("%1 trailing bytes after the CBOR item").arg(rest));
}

Value Decoder::value(int depth)
{
    using R = QCborStreamReader;
    switch (m_reader.type()) {
    case R::UnsignedInteger:
    case R::NegativeInteger: return Value(readInteger(QStringLiteral("a value")));
    case R::TextString: return Value(readString());
    case R::Float16: {
        const double d = m_reader.toFloat16();
        m_reader.next();
        check();
        return Value(d);
    }
    case R::Float: {
        const double d = m_reader.toFloat();
        m_reader.next();
        check();
        return Value(d);
    }
    case R::Double: {
        const double d = m_reader.toDouble();
        m_reader.next();
        check();
        return Value(d);
    }
    case R::SimpleType: {
        Value v;
        if (m_reader.isBool())
            v = Value(m_reader.isTrue());
        else if (!m_reader.isNull())
            fail(QStringLiteral("the CBOR simple value %1 is not a value of this wire").arg(int(m_reader.toSimpleType())));
        m_reader.next();
        check();
        return v;
    }
    case R::Array: {
        if (depth >= MaxNesting)
            fail(QStringLiteral("the data nests deeper than %1 levels").arg(MaxNesting));
        enterArray(QStringLiteral("an array"));
        ValueList list;
        while (m_reader.hasNext())
            list.append(value(depth + 1));
        leave();
        return Value(std::move(list));
    }
    case R::Tag: {
        const quint64 tag = quint64(m_reader.toTag());
        m_reader.next();
        check();
        if (tag == quint64(QCborKnownTags::DateTimeString) || tag == DateTag) {
            const bool date = tag == DateTag;
            const QString s = text(date ? QStringLiteral("a date (tag 1004)") : QStringLiteral("a date-time (tag 0)"));
            if (date) {
                const QDate d = parseDate(s);
                if (!d.isValid())
                    fail(QStringLiteral("invalid date text %1 (YYYY-MM-DD expected)").arg(quoted(s)));
                return Value(d);
            }
            // Packets repeat date-times down a column (the month, the deadline): parse once.
            if (s == m_lastDateTimeText)
                return Value(m_lastDateTime);
            const QDateTime dt = parseDateTime(s);
            m_lastDateTimeText = s;
            m_lastDateTime = dt;
            if (!dt.isValid())
                fail(QStringLiteral("invalid date-time text %1 (RFC 3339 with an offset expected)").arg(quoted(s)));
            return Value(dt);
        }
        if (tag == PacketTag) {
            if (depth >= MaxNesting)
                fail(QStringLiteral("the data nests deeper than %1 levels").arg(MaxNesting));
            return Value(packet());
        }
        fail(QStringLiteral("unknown CBOR tag %1").arg(tag));
    }
    case R::ByteString:
    case R::Map: fail(QStringLiteral("%1 is not a value of this wire (near byte %2)").arg(kindName()).arg(m_reader.currentOffset()));
    case R::Invalid: break;
    }
    check();
    fail(QStringLiteral("the CBOR data ends where a value was expected"));
}

Value Decoder::rowValue(const FieldDef &f, ColumnCache *cache, qsizetype row, const char *what)
{
    if (m_reader.isArray() || m_reader.isMap() || m_reader.isByteArray()
        || (m_reader.isTag() && quint64(m_reader.toTag()) == PacketTag))
        fail(QStringLiteral("%1 %2, field %3: %4 does not fit a %5 field")
                 .arg(QLatin1StringView(what)).arg(row).arg(f.name, kindName(), fieldTypeName(f.type)));
    if (!cache)
        return checkedRowValue(f, value(MaxNesting), row, what);
    // value() keeps one last date-time; here it is this column's (a throw ends the decoder).
    std::swap(m_lastDateTimeText, cache->dateTimeText);
    std::swap(m_lastDateTime, cache->dateTime);
    Value v = value(MaxNesting);
    std::swap(m_lastDateTimeText, cache->dateTimeText);
    std::swap(m_lastDateTime, cache->dateTime);
    if (v.isText()) {
        constexpr qsizetype MaxSharedLength = 64;
        const QString s = v.toText();
        if (!s.isEmpty() && s.size() <= MaxSharedLength) {
            for (const QString &t : cache->texts) {
                if (t.size() == s.size() && t == s)
                    return checkedRowValue(f, Value(t), row, what);
            }
            cache->texts[cache->nextText++ % cache->texts.size()] = s;
        }
    }
    return checkedRowValue(f, std::move(v), row, what);
}

Value Decoder::checkedRowValue(const FieldDef &f, Value v, qsizetype row, const char *what)
{
    if (!fitsField(f.type, v.type()))
        fail(QStringLiteral("%1 %2, field %3: a value of type %4 does not fit a %5 field")
                 .arg(QLatin1StringView(what)).arg(row).arg(f.name, Value::typeName(v.type()), fieldTypeName(f.type)));
    if (f.type == FieldType::Float && v.type() == Value::Type::Integer)
        v = Value(v.toDouble());
    return v;
}

Row Decoder::readRow(const DataPacket &p, std::vector<ColumnCache> &caches, qsizetype index, const char *what)
{
    // Called once per row: the name is built only for a message.
    auto name = [&] { return QStringLiteral("%1 %2").arg(QLatin1StringView(what)).arg(index); };
    if (!m_reader.isArray())
        failWrongKind(QStringLiteral("an array"), name());
    if (!m_reader.isLengthKnown())
        fail(QStringLiteral("%1: indefinite-length arrays are not used on this wire").arg(name()));
    const qsizetype width = p.fields.size();
    if (m_reader.length() != quint64(width))
        fail(QStringLiteral("%1 has %2 values, the packet has %3 fields").arg(name()).arg(m_reader.length()).arg(width));
    m_reader.enterContainer();
    check();
    Row r;
    r.reserve(size_t(width));  // bounded by the field definitions already read
    for (qsizetype i = 0; i < width; ++i)
        r.push_back(rowValue(p.fields[i], size_t(i) < caches.size() ? &caches[size_t(i)] : nullptr, index, what));
    leave();
    return r;
}

DataPacket Decoder::packet()
{
    enterMap(QStringLiteral("a data packet"));
    DataPacket p;
    // A fixed bound, whatever the field list declares.
    constexpr qsizetype MaxCachedColumns = 64;
    std::vector<ColumnCache> caches;
    bool haveFields = false, haveRows = false, haveStatus = false, haveOriginals = false, haveDeleted = false;
    auto once = [this](bool &seen, const QString &key) {
        if (seen)
            fail(QStringLiteral("a data packet has the key \"%1\" twice").arg(key));
        seen = true;
    };
    auto needFields = [&](const QString &key) {
        if (!haveFields)
            fail(QStringLiteral("a data packet has \"%1\" before \"fields\"").arg(key));
    };

    QString key;
    while (nextKey(key)) {
        if (key == u"fields") {
            once(haveFields, key);
            enterArray(QStringLiteral("the field list"));
            QSet<QString> names;
            while (m_reader.hasNext()) {
                const qsizetype i = p.fields.size();
                const QString what = QStringLiteral("field definition %1").arg(i);
                if (m_reader.isArray() && m_reader.isLengthKnown() && m_reader.length() != 4)
                    fail(QStringLiteral("%1 has %2 elements, expected [name, type, size, flags]").arg(what).arg(m_reader.length()));
                enterArray(what);
                FieldDef f;
                f.name = text(what + QStringLiteral(": the name"));
                if (f.name.isEmpty())
                    fail(QStringLiteral("%1 has an empty name").arg(what));
                if (names.contains(f.name.toLower()))
                    fail(QStringLiteral("the field %1 appears twice").arg(f.name));
                names.insert(f.name.toLower());
                const quint64 type = readUnsigned(QStringLiteral("the type code of field %1").arg(f.name));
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
                leave();
                p.fields.append(f);
            }
            leave();
            caches.resize(size_t(std::min(p.fields.size(), MaxCachedColumns)));
        } else if (key == u"rows") {
            once(haveRows, key);
            needFields(key);
            enterArray(QStringLiteral("the row list"));
            while (m_reader.hasNext())
                p.rows.push_back(readRow(p, caches, qsizetype(p.rows.size()), "row"));
            leave();
        } else if (key == u"status") {
            once(haveStatus, key);
            enterArray(QStringLiteral("the row status list"));
            while (m_reader.hasNext()) {
                const quint64 s = readUnsigned(QStringLiteral("a row status"));
                if (s > quint64(RowStatus::Modified))
                    fail(QStringLiteral("row %1 has the unknown status %2").arg(p.status.size()).arg(s));
                p.status.push_back(RowStatus(s));
            }
            leave();
        } else if (key == u"originals") {
            once(haveOriginals, key);
            needFields(key);
            enterArray(QStringLiteral("the original rows"));
            while (m_reader.hasNext()) {
                const QString what = QStringLiteral("original %1").arg(p.originals.size());
                if (m_reader.isArray() && m_reader.isLengthKnown() && m_reader.length() != 2)
                    fail(QStringLiteral("%1 has %2 elements, expected [row index, row]").arg(what).arg(m_reader.length()));
                enterArray(what);
                const qint64 index = readInteger(what + QStringLiteral(": the row index"));
                p.originals.emplace_back(index, readRow(p, caches, index, "original row"));
                leave();
            }
            leave();
        } else if (key == u"deleted") {
            once(haveDeleted, key);
            needFields(key);
            enterArray(QStringLiteral("the deleted rows"));
            while (m_reader.hasNext())
                p.deleted.push_back(readRow(p, caches, qsizetype(p.deleted.size()), "deleted row"));
            leave();
        } else {
            fail(QStringLiteral("a data packet has the unknown key %1").arg(quoted(key)));
        }
    }
    if (!haveFields)
        fail(QStringLiteral("a data packet has no \"fields\""));
    if (!haveRows)
        fail(QStringLiteral("a data packet has no \"rows\""));
    if (!p.status.empty() && p.status.size() != p.rows.size())
        fail(QStringLiteral("a data packet has %1 row statuses for %2 rows").arg(p.status.size()).arg(p.rows.size()));
    std::vector<bool> seen(p.originals.empty() ? 0 : p.rows.size());
    for (const auto &o : p.originals) {
        const qint64 i = o.first;
        if (i < 0 || i >= qint64(p.rows.size()) || p.status.empty() || p.status[size_t(i)] != RowStatus::Modified)
            fail(QStringLiteral("the original of row %1 does not belong to a modified row").arg(i));
        if (seen[size_t(i)])
            fail(QStringLiteral("row %1 has two originals").arg(i));
        seen[size_t(i)] = true;
    }
    return p;
}

QDate Decoder::parseDate(QStringView s)
{
    if (s.size() != 10 || s[4] != u'-' || s[7] != u'-')
        return QDate();
    const int y = digits(s, 0, 4), m = digits(s, 5, 2), d = digits(s, 8, 2);
    if (y < 1 || m < 0 || d < 0)
        return QDate();
    return QDate(y, m, d);  // invalid for a day that does not exist
}

QDateTime Decoder::parseDateTime(QStringView s)
{
    // YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)
    if (s.size() < 20)
        return QDateTime();
    const QDate date = parseDate(s.left(10));
    const char16_t t = s[10].unicode();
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
        int scale = 100;
        while (pos < s.size() && s[pos] >= u'0' && s[pos] <= u'9') {
            ms += (s[pos].unicode() - u'0') * scale;
            scale /= 10;
            ++pos;
        }
        if (pos == start)
            return QDateTime();
    }
    const QTime time(hh, mm, ss, ms);
    if (!time.isValid() || pos >= s.size())
        return QDateTime();
    const char16_t z = s[pos].unicode();
    if ((z == u'Z' || z == u'z') && pos + 1 == s.size())
        return QDateTime(date, time, Qt::UTC);
    if ((z != u'+' && z != u'-') || pos + 6 != s.size() || s[pos + 3] != u':')
        return QDateTime();
    const int oh = digits(s, pos + 1, 2), om = digits(s, pos + 4, 2);
    if (oh < 0 || om < 0 || oh > 23 || om > 59)
        return QDateTime();
    const int offset = (oh * 60 + om) * 60 * (z == u'-' ? -1 : 1);
    return QDateTime(date, time, Qt::OffsetFromUTC, offset);
}

} // namespace wire
