/*
 * Keeps a wire value in one variant and reads it back leniently: a reader asked for a kind the
 * value does not hold gives an empty result. Scalars sit in the variant itself, lists and packets
 * behind shared pointers to const data, which copies share. A packet is held as rows, CBOR bytes
 * or columns; toPacket() turns the last two into rows on first demand and keeps them beside the
 * original. Comparing packets goes through the same step, so it can decode, and throw, too.
 */
#include "value.h"

#include "codec.h"
#include "column.h"
#include "packet.h"

#include <cmath>
#include <limits>
#include <mutex>

namespace wire {

namespace {

const ValueList &emptyList()
{
    static const ValueList list;
    return list;
}

const DataPacket &emptyPacket()
{
    static const DataPacket packet;
    return packet;
}

} // namespace

// Reached through a pointer to const that copies of the value share, hence the mutable members.
// The bytes stay after decoding, so encodedPacketBytes() still gives them.
struct EncodedPacket {
    QByteArray cbor;
    // Values are shared between threads: the first reader decodes, the others wait for it.
    mutable std::once_flag decodeOnce;
    mutable std::shared_ptr<const DataPacket> decoded;
};

struct ColumnPacketValue {
    ColumnPacket columns;
    mutable std::once_flag rowsOnce;
    mutable std::shared_ptr<const DataPacket> rows;
};

Value::Value(bool b) : m_data(b) {}
// Without this overload an int argument would be ambiguous between bool, qint64 and double.
Value::Value(int i) : m_data(qint64(i)) {}
Value::Value(qint64 i) : m_data(i) {}
Value::Value(double d) : m_data(d) {}
Value::Value(const QString &s) : m_data(s) {}
// Without this overload a string literal would become a bool, since that pointer conversion wins
// over one to QString. A null pointer leaves the value null; an empty literal gives empty text.
Value::Value(const char *utf8)
{
    if (utf8)
        m_data = QString::fromUtf8(utf8);
}

// An invalid date or date-time is the null value: it has no text form on the wire.
Value::Value(QDate d)
{
    if (d.isValid())
        m_data = d;
}

Value::Value(const QDateTime &dt)
{
    if (dt.isValid())
        m_data = dt;
}

Value::Value(ValueList list) : m_data(std::make_shared<const ValueList>(std::move(list))) {}
Value::Value(DataPacket packet) : m_data(std::make_shared<const DataPacket>(std::move(packet))) {}

// Does not look at the bytes: if they hold no data packet, that shows only when toPacket() decodes
// them.
Value Value::encodedPacket(QByteArray cbor)
{
    Value v;
    auto encoded = std::make_shared<EncodedPacket>();
    encoded->cbor = std::move(cbor);
    v.m_data = std::shared_ptr<const EncodedPacket>(std::move(encoded));
    return v;
}

Value Value::columnPacket(ColumnPacket packet)
{
    Value v;
    auto held = std::make_shared<ColumnPacketValue>();
    held->columns = std::move(packet);
    v.m_data = std::shared_ptr<const ColumnPacketValue>(std::move(held));
    return v;
}

Value::Type Value::type() const
{
    // These two stand at indexes 9 and 10 of the variant, past the last enumerator, Packet = 8.
    // The others match Type by position (index 2 is qint64 and Integer), so the variant and the
    // enum must keep the same order.
    if (std::holds_alternative<std::shared_ptr<const EncodedPacket>>(m_data)
        || std::holds_alternative<std::shared_ptr<const ColumnPacketValue>>(m_data))
        return Type::Packet;
    return static_cast<Type>(m_data.index());
}

bool Value::toBool() const
{
    if (auto b = std::get_if<bool>(&m_data))
        return *b;
    // Only these two words count, in any case: "s" and "TRUE" are true, "1" is false. An integer,
    // even 1, falls through to false.
    if (auto s = std::get_if<QString>(&m_data))
        return s->compare(u"S", Qt::CaseInsensitive) == 0 || s->compare(u"true", Qt::CaseInsensitive) == 0;
    return false;
}

qint64 Value::toInteger() const
{
    if (auto i = std::get_if<qint64>(&m_data))
        return *i;
    // The upper bound is 2^63 and exclusive, since the largest qint64, 2^63 - 1, has no exact
    // double. The test comes before the cast, which is undefined for a value out of range.
    if (auto d = std::get_if<double>(&m_data)) {
        // Truncates; values outside the range of qint64 (and NaN) read as 0.
        if (std::isfinite(*d) && *d >= -9223372036854775808.0 && *d < 9223372036854775808.0)
            return static_cast<qint64>(*d);
    }
    return 0;
}

double Value::toDouble() const
{
    if (auto d = std::get_if<double>(&m_data))
        return *d;
    if (auto i = std::get_if<qint64>(&m_data))
        return static_cast<double>(*i);
    return 0.0;
}

QString Value::toText() const
{
    if (auto s = std::get_if<QString>(&m_data))
        return *s;
    if (auto i = std::get_if<qint64>(&m_data))
        return QString::number(*i);
    if (auto d = std::get_if<double>(&m_data))
        return QString::number(*d, 'g', QLocale::FloatingPointShortest);
    return QString();
}

QDate Value::toDate() const
{
    if (auto d = std::get_if<QDate>(&m_data))
        return *d;
    if (auto dt = std::get_if<QDateTime>(&m_data))
        return dt->date();
    return QDate();
}

QDateTime Value::toDateTime() const
{
    if (auto dt = std::get_if<QDateTime>(&m_data))
        return *dt;
    // Where a clock change skips midnight, startOfDay() gives the first moment that exists on that
    // day.
    if (auto d = std::get_if<QDate>(&m_data))
        return d->startOfDay();
    return QDateTime();
}

const ValueList &Value::toArray() const
{
    if (auto l = std::get_if<std::shared_ptr<const ValueList>>(&m_data))
        return **l;
    return emptyList();
}

const DataPacket &Value::toPacket() const
{
    if (auto p = std::get_if<std::shared_ptr<const DataPacket>>(&m_data))
        return **p;
    if (auto e = std::get_if<std::shared_ptr<const EncodedPacket>>(&m_data)) {
        const EncodedPacket &encoded = **e;
        // If the lambda throws, the flag stays unset and the caller gets the exception, so the
        // next call decodes again. After a success the rows stay as long as some value holds this
        // packet, and so does the reference returned.
        std::call_once(encoded.decodeOnce, [&encoded] {
            const Value v = decode(encoded.cbor);
            if (auto p = std::get_if<std::shared_ptr<const DataPacket>>(&v.m_data))
                encoded.decoded = *p;
            else
                throw WireError("an encoded packet holds no data packet");
        });
        return *encoded.decoded;
    }
    if (auto c = std::get_if<std::shared_ptr<const ColumnPacketValue>>(&m_data)) {
        const ColumnPacketValue &held = **c;
        std::call_once(held.rowsOnce,
                       [&held] { held.rows = std::make_shared<const DataPacket>(held.columns.toRows()); });
        return *held.rows;
    }
    return emptyPacket();
}

const ColumnPacket *Value::columnPacket() const
{
    if (auto c = std::get_if<std::shared_ptr<const ColumnPacketValue>>(&m_data))
        return &(*c)->columns;
    return nullptr;
}

std::shared_ptr<ColumnPacket> Value::takeColumnPacket()
{
    auto c = std::get_if<std::shared_ptr<const ColumnPacketValue>>(&m_data);
    // Another holder would lose its columns, so a shared packet is refused and this value is left
    // as it was.
    if (!c || c->use_count() != 1)
        return nullptr;
    // made non-const in columnPacket(), and held by this value alone
    auto held = std::const_pointer_cast<ColumnPacketValue>(std::move(*c));
    // Comes after held has taken the pointer: clearing the variant first would destroy the packet.
    m_data = std::monostate();
    // Points at the columns but owns the whole ColumnPacketValue, so no column is copied.
    return std::shared_ptr<ColumnPacket>(held, &held->columns);
}

const QByteArray *Value::encodedPacketBytes() const
{
    if (auto e = std::get_if<std::shared_ptr<const EncodedPacket>>(&m_data))
        return &(*e)->cbor;
    return nullptr;
}

QVariant Value::toVariant() const
{
    switch (type()) {
    case Type::Bool: return QVariant(std::get<bool>(m_data));
    case Type::Integer: return QVariant(qlonglong(std::get<qint64>(m_data)));
    case Type::Double: return QVariant(std::get<double>(m_data));
    case Type::Text: return QVariant(std::get<QString>(m_data));
    case Type::Date: return QVariant(std::get<QDate>(m_data));
    case Type::DateTime: return QVariant(std::get<QDateTime>(m_data));
    case Type::Null:
    case Type::Array:
    case Type::Packet: break;
    }
    return QVariant();
}

Value Value::fromVariant(const QVariant &v)
{
    // A typed null (an SQL NULL comes as one) is null whatever its type.
    if (v.isNull())
        return Value();
    switch (v.metaType().id()) {
    case QMetaType::Bool: return Value(v.toBool());
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar: return Value(v.toInt());
    // An unsigned value such as 4294967295 does not fit an int, so these go through 64 bits.
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong: return Value(qint64(v.toLongLong()));
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong u = v.toULongLong();
        // From 2^63 up the number becomes a double, which may round: 18446744073709551615 gives
        // 18446744073709551616.0.
        if (u <= qulonglong(std::numeric_limits<qint64>::max()))
            return Value(qint64(u));
        return Value(double(u));
    }
    case QMetaType::Float:
    case QMetaType::Double: return Value(v.toDouble());
    case QMetaType::QDate: return Value(v.toDate());
    case QMetaType::QDateTime: return Value(v.toDateTime());
    case QMetaType::QString: return Value(v.toString());
    case QMetaType::QByteArray: return Value(QString::fromUtf8(v.toByteArray()));
    default: break;
    }
    if (v.canConvert<QString>())
        return Value(v.toString());
    return Value();
}

QString Value::typeName(Type t)
{
    switch (t) {
    case Type::Null: return QStringLiteral("null");
    case Type::Bool: return QStringLiteral("bool");
    case Type::Integer: return QStringLiteral("integer");
    case Type::Double: return QStringLiteral("double");
    case Type::Text: return QStringLiteral("text");
    case Type::Date: return QStringLiteral("date");
    case Type::DateTime: return QStringLiteral("date-time");
    case Type::Array: return QStringLiteral("array");
    case Type::Packet: return QStringLiteral("data packet");
    }
    return QStringLiteral("unknown");
}

bool operator==(const Value &a, const Value &b)
{
    // One side may hold rows and the other bytes or columns of the same packet, so they are
    // compared as rows before the index test below would call them different.
    if (a.type() == Value::Type::Packet && b.type() == Value::Type::Packet
        && (a.encodedPacketBytes() || b.encodedPacketBytes() || a.columnPacket() || b.columnPacket()))
        return a.toPacket() == b.toPacket();
    // Kinds are not mixed: integer 1 and double 1.0 differ.
    if (a.m_data.index() != b.m_data.index())
        return false;
    switch (a.type()) {
    case Value::Type::Array: {
        const auto &x = std::get<std::shared_ptr<const ValueList>>(a.m_data);
        const auto &y = std::get<std::shared_ptr<const ValueList>>(b.m_data);
        // The variant's own == would compare only the pointers, and equal lists built apart would
        // differ. A shared pointer settles it without walking the elements.
        return x == y || *x == *y;
    }
    case Value::Type::Packet: {
        const auto &x = std::get<std::shared_ptr<const DataPacket>>(a.m_data);
        const auto &y = std::get<std::shared_ptr<const DataPacket>>(b.m_data);
        return x == y || *x == *y;
    }
    default: return a.m_data == b.m_data;
    }
}

} // namespace wire
