/*
 * Stores one field's values for many rows in vectors of the field's own type and converts to and
 * from generic values at the edges. Each operation that adds, removes or moves rows must treat the
 * parallel vectors of a type alike, so that one row index fits them all. Two helpers sit beside
 * the text vector: a dictionary that shares equal texts while a load runs, and byte codes that are
 * built on request and then kept in step with each change. A column packet is a set of such
 * columns with a common row count.
 */
#include "column.h"

#include <algorithm>
#include <iterator>
#include <limits>

namespace wire {

namespace {

constexpr qsizetype MaxInternedLength = 64;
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

// Moves the kept elements down in place, in order, and cuts the tail. With keep {true, false,
// true}, element 2 moves to index 1 and the size becomes 2. An empty vector belongs to another
// type or to codes not made, and is left alone; otherwise keep needs an entry for each element.
template <typename V>
void compactVector(V &v, const std::vector<bool> &keep)
{
    if (v.empty())
        return;
    std::size_t out = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (keep[i]) {
            if (out != i)
                v[out] = std::move(v[i]);
            ++out;
        }
    }
    v.resize(out);
}

} // namespace

Column::Column(FieldType type) : m_type(type) {}

bool Column::textual() const { return m_type == FieldType::String || m_type == FieldType::FixedString; }

// Searches from index 1, because index 0 stands for null and is answered first. Comparing
// addresses before contents makes shared copies cheap. Once the list holds 256 entries, null
// included, a new text has no code that fits a byte, and the codes are dropped.
bool Column::codeOf(const QString &s, quint8 &code) const
{
    if (s.isNull()) {
        code = 0;
        return true;
    }
    for (std::size_t i = 1; i < m_codeTexts.size(); ++i) {
        if (s.isSharedWith(m_codeTexts[i]) || s == m_codeTexts[i]) {
            code = quint8(i);
            return true;
        }
    }
    if (m_codeTexts.size() > std::numeric_limits<quint8>::max()) {
        dropCodes();
        return false;
    }
    code = quint8(m_codeTexts.size());
    m_codeTexts.push_back(s);
    return true;
}

// Nothing here leaves TooMany again: codes() answers null at once and recode() does nothing, so a
// column with many texts is not scanned on each request.
void Column::dropCodes() const
{
    m_codes = Codes::TooMany;
    m_code = {};
    m_codeTexts = {};
}

// The first call scans the whole column, later ones return the kept vector. Changes to the column
// edit or empty that same vector, so a caller should ask again after a change rather than hold on
// to the pointer.
const std::vector<quint8> *Column::codes() const
{
    if (!textual() || m_codes == Codes::TooMany)
        return nullptr;
    if (m_codes == Codes::NotMade) {
        m_codeTexts = {QString()};
        m_code.clear();
        m_code.reserve(m_text.size());
        // the texts of a loaded column are mostly shared copies: found by address first
        QHash<QString, quint8> found;
        const QString *last = nullptr;
        quint8 lastCode = 0;
        for (const QString &s : m_text) {
            // A run of rows sharing one text takes the code of the row above without hashing. A
            // null row in between gets code 0 and leaves the remembered text alone.
            if (!s.isNull() && last && s.isSharedWith(*last)) {
                m_code.push_back(lastCode);
                continue;
            }
            quint8 code = 0;
            if (!s.isNull()) {
                const auto it = found.constFind(s);
                if (it != found.cend()) {
                    code = *it;
                } else {
                    if (m_codeTexts.size() > std::numeric_limits<quint8>::max()) {
                        dropCodes();
                        return nullptr;
                    }
                    code = quint8(m_codeTexts.size());
                    m_codeTexts.push_back(s);
                    found.insert(s, code);
                }
                last = &s;
                lastCode = code;
            }
            m_code.push_back(code);
        }
        m_codes = Codes::Kept;
    }
    return &m_code;
}

// Reads m_text, so the text must be stored first. If codeOf() fails it has already emptied m_code,
// which must then not be indexed.
void Column::recode(qsizetype row, bool inserted)
{
    if (m_codes != Codes::Kept)
        return;
    quint8 code = 0;
    if (!codeOf(m_text[size_t(row)], code))
        return;
    if (inserted)
        m_code.insert(m_code.begin() + row, code);
    else
        m_code[size_t(row)] = code;
}

// Takes the cells out of other, which must not be read afterwards. The codes of the two columns
// number their texts independently, so they cannot be joined and are thrown away here.
void Column::append(Column &&other)
{
    const auto moveInto = [](auto &to, auto &from) {
        to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
    };
    // each type fills its own vectors; the others are empty in both
    moveInto(m_text, other.m_text);
    moveInto(m_msecs, other.m_msecs);
    moveInto(m_zone, other.m_zone);
    moveInto(m_date, other.m_date);
    moveInto(m_float, other.m_float);
    moveInto(m_int, other.m_int);
    m_null.insert(m_null.end(), other.m_null.begin(), other.m_null.end());
    m_size += other.m_size;
    if (m_codes == Codes::Kept) { // made again when next asked for
        m_codes = Codes::NotMade;
        m_code = {};
        m_codeTexts = {};
    }
}

void Column::reserve(qsizetype n)
{
    switch (m_type) {
    case FieldType::String:
    case FieldType::FixedString: m_text.reserve(n); break;
    case FieldType::DateTime:
        m_msecs.reserve(n);
        m_zone.reserve(n);
        break;
    case FieldType::Date: m_date.reserve(n); break;
    case FieldType::Float:
        m_float.reserve(n);
        m_null.reserve(n);
        break;
    case FieldType::Integer:
    case FieldType::Boolean:
        m_int.reserve(n);
        m_null.reserve(n);
        break;
    }
}

Value Column::value(qsizetype row) const
{
    switch (m_type) {
    case FieldType::String:
    case FieldType::FixedString: {
        const QString &s = m_text[row];
        return s.isNull() ? Value() : Value(s);
    }
    case FieldType::DateTime: {
        const qint32 zone = m_zone[row];
        if (zone == NullZone)
            return Value();
        // Columns repeat date-times (the month, the limit days); rebuilding one allocates.
        if (m_lastDateTime.isValid() && m_lastMsecs == m_msecs[row] && m_lastZone == zone)
            return Value(m_lastDateTime);
        // This cache is written although the method is const, so threads reading the same
        // date-time column at once need a lock of their own.
        m_lastMsecs = m_msecs[row];
        m_lastZone = zone;
        if (zone == LocalZone)
            m_lastDateTime = QDateTime::fromMSecsSinceEpoch(m_lastMsecs, Qt::LocalTime);
        else if (zone == UtcZone)
            m_lastDateTime = QDateTime::fromMSecsSinceEpoch(m_lastMsecs, Qt::UTC);
        else
            m_lastDateTime = QDateTime::fromMSecsSinceEpoch(m_lastMsecs, Qt::OffsetFromUTC, zone);
        return Value(m_lastDateTime);
    }
    case FieldType::Date: return Value(m_date[row]);
    case FieldType::Float: return m_null[row] ? Value() : Value(m_float[row]);
    case FieldType::Integer: return m_null[row] ? Value() : Value(m_int[row]);
    case FieldType::Boolean: return m_null[row] ? Value() : Value(m_int[row] != 0);
    }
    return Value();
}

// Returns the copy to store, trying the cheapest match first: the previous text, then the recent
// ones by address, then the dictionary. Outside a load m_intern is null and the text is returned
// as it came.
QString Column::text(const Value &v)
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
        for (const auto &[met, interned] : m_recent) {
            if (s.isSharedWith(met))
                return interned;
        }
        auto it = m_intern->constFind(s);
        if (it != m_intern->constEnd()) {
            m_lastInterned = it.value();
        } else if (m_intern->size() >= MaxInternedValues) {
            // At 4096 distinct texts sharing ends for the rest of the load. Rows already stored
            // keep their shared copies.
            m_intern.reset();
            m_recent = {};
            return s;
        } else {
            m_intern->insert(s, s);
            m_lastInterned = s;
        }
        // Overwrites the oldest of the 16 entries. Each entry holds its own reference to s, so
        // that address cannot pass to a different text while it is being compared.
        m_recent[m_nextRecent++ % m_recent.size()] = {s, m_lastInterned};
        return m_lastInterned;
    }
    return s;
}

void Column::set(qsizetype row, const Value &v)
{
    switch (m_type) {
    case FieldType::String:
    case FieldType::FixedString:
        m_text[row] = text(v);
        recode(row, false);
        break;
    case FieldType::DateTime: setDateTime(row, v); break;
    case FieldType::Date: m_date[row] = v.isNull() ? QDate() : v.toDate(); break;
    case FieldType::Float:
        m_null[row] = v.isNull();
        m_float[row] = v.toDouble();
        break;
    case FieldType::Integer:
        m_null[row] = v.isNull();
        m_int[row] = v.toInteger();
        break;
    case FieldType::Boolean:
        m_null[row] = v.isNull();
        m_int[row] = v.toBool() ? 1 : 0;
        break;
    }
}

void Column::setDateTime(qsizetype row, const Value &v)
{
    const QDateTime dt = v.isNull() ? QDateTime() : v.toDateTime();
    // An invalid date-time is stored as null. The zone code alone marks it, since 0 is also a real
    // instant.
    if (!dt.isValid()) {
        m_msecs[row] = 0;
        m_zone[row] = NullZone;
        return;
    }
    m_msecs[row] = dt.toMSecsSinceEpoch();
    switch (dt.timeSpec()) {
    case Qt::LocalTime: m_zone[row] = LocalZone; break;
    case Qt::UTC: m_zone[row] = UtcZone; break;
    // Offsets are in seconds, so +02:00 is kept as 7200. A date-time with a named time zone also
    // lands here and keeps just its offset at that instant.
    default: m_zone[row] = dt.offsetFromUtc(); break;
    }
}

void Column::append(const Value &v) { insert(m_size, v); }

void Column::appendText(const QString &s)
{
    // Without a dictionary the text goes straight into the vector. During a load it takes the
    // longer way through insert() and text(), so that it is shared.
    if (!m_intern && textual()) {
        m_text.push_back(s.isEmpty() ? emptyText() : s);
        ++m_size;
        recode(m_size - 1, true);
        return;
    }
    append(Value(s.isEmpty() ? emptyText() : s));
}

void Column::appendDateTime(const QDateTime &dt)
{
    if (m_type != FieldType::DateTime) {
        append(Value(dt));
        return;
    }
    // A null cell goes in first and is overwritten for a valid date-time, so both vectors grow
    // together in either case.
    m_msecs.push_back(0);
    m_zone.push_back(NullZone);
    ++m_size;
    if (!dt.isValid())
        return;
    m_msecs.back() = dt.toMSecsSinceEpoch();
    switch (dt.timeSpec()) {
    case Qt::LocalTime: m_zone.back() = LocalZone; break;
    case Qt::UTC: m_zone.back() = UtcZone; break;
    default: m_zone.back() = dt.offsetFromUtc(); break;
    }
}

// Opens a null cell in each vector of the type, then lets set() fill it. A kept code gets the
// placeholder 0, which set() replaces through recode(); this is why set() passes false for
// inserted. A row equal to the size appends.
void Column::insert(qsizetype row, const Value &v)
{
    switch (m_type) {
    case FieldType::String:
    case FieldType::FixedString:
        m_text.insert(m_text.begin() + row, QString());
        if (m_codes == Codes::Kept)
            m_code.insert(m_code.begin() + row, 0);
        break;
    case FieldType::DateTime:
        m_msecs.insert(m_msecs.begin() + row, 0);
        m_zone.insert(m_zone.begin() + row, NullZone);
        break;
    case FieldType::Date: m_date.insert(m_date.begin() + row, QDate()); break;
    case FieldType::Float:
        m_float.insert(m_float.begin() + row, 0.0);
        m_null.insert(m_null.begin() + row, true);
        break;
    case FieldType::Integer:
    case FieldType::Boolean:
        m_int.insert(m_int.begin() + row, 0);
        m_null.insert(m_null.begin() + row, true);
        break;
    }
    ++m_size;
    set(row, v);
}

// An erased text stays in m_codeTexts, so a code may have no rows left.
void Column::erase(qsizetype row)
{
    switch (m_type) {
    case FieldType::String:
    case FieldType::FixedString:
        m_text.erase(m_text.begin() + row);
        if (m_codes == Codes::Kept)
            m_code.erase(m_code.begin() + row);
        break;
    case FieldType::DateTime:
        m_msecs.erase(m_msecs.begin() + row);
        m_zone.erase(m_zone.begin() + row);
        break;
    case FieldType::Date: m_date.erase(m_date.begin() + row); break;
    case FieldType::Float:
        m_float.erase(m_float.begin() + row);
        m_null.erase(m_null.begin() + row);
        break;
    case FieldType::Integer:
    case FieldType::Boolean:
        m_int.erase(m_int.begin() + row);
        m_null.erase(m_null.begin() + row);
        break;
    }
    --m_size;
}

void Column::compact(const std::vector<bool> &keep)
{
    compactVector(m_text, keep);
    compactVector(m_code, keep);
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
    // The new size comes from keep itself, so keep must have exactly one entry per row.
    m_size = std::count(keep.begin(), keep.end(), true);
}

void Column::beginLoad()
{
    if (textual())
        m_intern = std::make_shared<QHash<QString, QString>>();
}

// Columns are paired by position, so other needs at least as many, of the same types and in the
// same order.
void ColumnPacket::append(ColumnPacket &&other)
{
    for (std::size_t i = 0; i < columns.size(); ++i)
        columns[i].append(std::move(other.columns[i]));
    rows += other.rows;
}

// Row statuses, originals and deleted rows keep their defaults, as a column packet holds no unsent
// changes.
DataPacket ColumnPacket::toRows() const
{
    DataPacket p;
    p.fields = fields;
    p.rows.resize(std::size_t(rows));
    for (qsizetype r = 0; r < rows; ++r) {
        Row &row = p.rows[std::size_t(r)];
        row.reserve(columns.size());
        for (const Column &c : columns)
            row.push_back(c.value(r));
    }
    return p;
}

} // namespace wire
