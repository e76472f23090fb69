/*
 * Holds the values of one field for many rows in typed vectors. The field type picks the vectors
 * in use and the rest stay empty; where a type uses two, both must grow, shrink and shift
 * together. Null is part of the storage: a null QString, a reserved zone code, an invalid QDate,
 * or a flag beside numbers and booleans. Writes end in set(), which converts a wire value, and
 * value() turns the slot back into one. After beginLoad(), repeated texts share one copy through
 * an intern table.
 */
#include "column.h"

#include <algorithm>
#include <limits>

namespace host {

namespace {

// Longer texts are stored as they come, without a lookup.
constexpr qsizetype MaxInternedLength = 64;
// Counts distinct texts, not rows. Once the table holds 4096, the next new short text drops it,
// and sharing stays off until beginLoad() is called again.
constexpr qsizetype MaxInternedValues = 4096;

const QString &emptyText()
{
    // An empty text is not a null one; QString() would read back as null.
    static const QString empty = QStringLiteral("");
    return empty;
}

// Zone codes beside the offsets in seconds, which stay within +-18 hours.
constexpr qint32 LocalZone = Column::NullZone + 1;
constexpr qint32 UtcZone = Column::NullZone + 2;

// Moves kept elements down over dropped ones in one pass, in their order. With keep = {true,
// false, true}, element 2 moves to slot 1 and the vector shrinks to 2. A non-empty vector needs a
// keep entry for each element.
template <typename V>
void compactVector(V &v, const std::vector<bool> &keep)
{
    if (v.empty())
        return;
    std::size_t out = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (keep[i]) {
            // Until the first gap both indexes are equal, and an element is not moved onto itself.
            if (out != i)
                v[out] = std::move(v[i]);
            ++out;
        }
    }
    v.resize(out);
}

} // namespace

Column::Column(wire::FieldType type) : m_type(type) {}

bool Column::textual() const { return m_type == wire::FieldType::String || m_type == wire::FieldType::FixedString; }

void Column::reserve(qsizetype n)
{
    switch (m_type) {
    case wire::FieldType::String:
    case wire::FieldType::FixedString: m_text.reserve(n); break;
    case wire::FieldType::DateTime:
        m_msecs.reserve(n);
        m_zone.reserve(n);
        break;
    case wire::FieldType::Date: m_date.reserve(n); break;
    case wire::FieldType::Float:
        m_float.reserve(n);
        m_null.reserve(n);
        break;
    case wire::FieldType::Integer:
    case wire::FieldType::Boolean:
        m_int.reserve(n);
        m_null.reserve(n);
        break;
    }
}

wire::Value Column::value(qsizetype row) const
{
    switch (m_type) {
    case wire::FieldType::String:
    case wire::FieldType::FixedString: {
        const QString &s = m_text[row];
        return s.isNull() ? wire::Value() : wire::Value(s);
    }
    case wire::FieldType::DateTime: {
        const qint32 zone = m_zone[row];
        if (zone == NullZone)
            return wire::Value();
        // Columns repeat date-times (the month, the limit days); rebuilding one allocates.
        if (m_lastDateTime.isValid() && m_lastMsecs == m_msecs[row] && m_lastZone == zone)
            return wire::Value(m_lastDateTime);
        // A const read still rewrites this one-entry cache. The zone code is part of the key
        // because the same instant in UTC and at an offset makes two different date-times.
        m_lastMsecs = m_msecs[row];
        m_lastZone = zone;
        if (zone == LocalZone)
            m_lastDateTime = QDateTime::fromMSecsSinceEpoch(m_lastMsecs, Qt::LocalTime);
        else if (zone == UtcZone)
            m_lastDateTime = QDateTime::fromMSecsSinceEpoch(m_lastMsecs, Qt::UTC);
        else
            m_lastDateTime = QDateTime::fromMSecsSinceEpoch(m_lastMsecs, Qt::OffsetFromUTC, zone);
        return wire::Value(m_lastDateTime);
    }
    case wire::FieldType::Date: return wire::Value(m_date[row]);
    case wire::FieldType::Float: return m_null[row] ? wire::Value() : wire::Value(m_float[row]);
    case wire::FieldType::Integer: return m_null[row] ? wire::Value() : wire::Value(m_int[row]);
    case wire::FieldType::Boolean: return m_null[row] ? wire::Value() : wire::Value(m_int[row] != 0);
    }
    return wire::Value();
}

// Gives the string to store for a value. While interning is on, the cheapest match is tried first:
// the last result, then the recent inputs, then the hash. Null stays a null QString and an empty
// text takes the non-null one, so the two remain distinct when read back.
QString Column::text(const wire::Value &v)
{
    if (v.isNull())
        return QString();
    QString s = v.toText();
    if (s.isEmpty())
        return emptyText();
    if (m_intern && s.size() <= MaxInternedLength) {
        // Rows often repeat the value above (a branch's services come together).
        if (s.size() == m_lastInterned.size() && s == m_lastInterned)
            return m_lastInterned;
        // Compares buffers, not characters, which spares hashing. Each entry holds a reference to
        // its input, so that buffer cannot be freed and reused for another text while the entry
        // stands.
        for (const auto &[met, interned] : m_recent) {
            if (s.isSharedWith(met))
                return interned;
        }
        auto it = m_intern->constFind(s);
        if (it != m_intern->constEnd()) {
            m_lastInterned = it.value();
        } else if (m_intern->size() >= MaxInternedValues) {
            // Strings already stored keep their shared data, since each holds its own reference.
            m_intern.reset();
            m_recent = {};
            return s;
        } else {
            m_intern->insert(s, s);
            m_lastInterned = s;
        }
        // Slots are overwritten in turn, the oldest first.
        m_recent[m_nextRecent++ % m_recent.size()] = {s, m_lastInterned};
        return m_lastInterned;
    }
    return s;
}

void Column::set(qsizetype row, const wire::Value &v)
{
    switch (m_type) {
    case wire::FieldType::String:
    case wire::FieldType::FixedString: m_text[row] = text(v); break;
    case wire::FieldType::DateTime: setDateTime(row, v); break;
    case wire::FieldType::Date: m_date[row] = v.isNull() ? QDate() : v.toDate(); break;
    case wire::FieldType::Float:
        // On reading, the flag alone decides null; the number beside it is then ignored.
        m_null[row] = v.isNull();
        m_float[row] = v.toDouble();
        break;
    case wire::FieldType::Integer:
        m_null[row] = v.isNull();
        m_int[row] = v.toInteger();
        break;
    case wire::FieldType::Boolean:
        m_null[row] = v.isNull();
        m_int[row] = v.toBool() ? 1 : 0;
        break;
    }
}

// Stores the instant and the way it was expressed. An invalid date-time is stored like a null one.
void Column::setDateTime(qsizetype row, const wire::Value &v)
{
    const QDateTime dt = v.isNull() ? QDateTime() : v.toDateTime();
    if (!dt.isValid()) {
        m_msecs[row] = 0;
        m_zone[row] = NullZone;
        return;
    }
    m_msecs[row] = dt.toMSecsSinceEpoch();
    switch (dt.timeSpec()) {
    case Qt::LocalTime: m_zone[row] = LocalZone; break;
    case Qt::UTC: m_zone[row] = UtcZone; break;
    // A fixed offset is kept in seconds, -10800 for UTC-3. A date-time in a named zone lands here
    // too and keeps only its offset at that instant, so it reads back with a fixed offset.
    default: m_zone[row] = dt.offsetFromUtc(); break;
    }
}

void Column::append(const wire::Value &v) { insert(m_size, v); }

// Opens a null slot in each vector the type uses, shifting later rows up by one, then fills it
// through set(). The row may equal the current size, as in append(), but not exceed it.
void Column::insert(qsizetype row, const wire::Value &v)
{
    switch (m_type) {
    case wire::FieldType::String:
    case wire::FieldType::FixedString: m_text.insert(m_text.begin() + row, QString()); break;
    case wire::FieldType::DateTime:
        m_msecs.insert(m_msecs.begin() + row, 0);
        m_zone.insert(m_zone.begin() + row, NullZone);
        break;
    case wire::FieldType::Date: m_date.insert(m_date.begin() + row, QDate()); break;
    case wire::FieldType::Float:
        m_float.insert(m_float.begin() + row, 0.0);
        m_null.insert(m_null.begin() + row, true);
        break;
    case wire::FieldType::Integer:
    case wire::FieldType::Boolean:
        m_int.insert(m_int.begin() + row, 0);
        m_null.insert(m_null.begin() + row, true);
        break;
    }
    ++m_size;
    set(row, v);
}

void Column::erase(qsizetype row)
{
    switch (m_type) {
    case wire::FieldType::String:
    case wire::FieldType::FixedString: m_text.erase(m_text.begin() + row); break;
    case wire::FieldType::DateTime:
        m_msecs.erase(m_msecs.begin() + row);
        m_zone.erase(m_zone.begin() + row);
        break;
    case wire::FieldType::Date: m_date.erase(m_date.begin() + row); break;
    case wire::FieldType::Float:
        m_float.erase(m_float.begin() + row);
        m_null.erase(m_null.begin() + row);
        break;
    case wire::FieldType::Integer:
    case wire::FieldType::Boolean:
        m_int.erase(m_int.begin() + row);
        m_null.erase(m_null.begin() + row);
        break;
    }
    --m_size;
}

// Drops the rows whose keep entry is false. The new size is the count of true entries, so keep
// must have exactly one entry per row.
void Column::compact(const std::vector<bool> &keep)
{
    compactVector(m_text, keep);
    compactVector(m_msecs, keep);
    compactVector(m_zone, keep);
    compactVector(m_date, keep);
    compactVector(m_float, keep);
    compactVector(m_int, keep);
    if (!m_null.empty()) {
        std::vector<bool> kept;
        kept.reserve(m_null.size());
        for (std::size_t i = 0; i < m_null.size(); ++i)
            if (keep[i])
                kept.push_back(m_null[i]);
        m_null.swap(kept);
    }
    m_size = std::count(keep.begin(), keep.end(), true);
}

// Starts an empty intern table for a text column; other types ignore the call.
void Column::beginLoad()
{
    if (textual())
        m_intern = std::make_unique<QHash<QString, QString>>();
}

} // namespace host
