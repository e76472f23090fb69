/*
 * Describes a field and converts values to and from its type, while the values themselves stay
 * with the owning data set. Reads go through value(), which asks the owner; writes go through
 * setValue(), which checks read-only, runs convert() and then hands the result to the owner.
 * Changes of label, width or visibility are reported to the owner through
 * fieldDefinitionChanged().
 */
#include "field.h"

#include "data_set.h"
#include "data_set_error.h"

#include <QLocale>

#include <cmath>

namespace host {

namespace {

// Tries ISO date and time, then the same with a space between, then a bare date taken as the start
// of its day. When nothing matches the result is invalid rather than an exception, so callers test
// isValid().
QDateTime parseDateTime(const QString &text)
{
    QDateTime dt = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!dt.isValid())
        dt = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!dt.isValid()) {
        const QDate d = QDate::fromString(text, Qt::ISODate);
        if (d.isValid())
            dt = d.startOfDay();
    }
    return dt;
}

} // namespace

Field::Field(DataSet *owner, const QString &name, wire::FieldType type, int size, bool calculated)
    : m_owner(owner),
      m_name(name),
      m_type(type),
      m_size(size),
      m_calculated(calculated)
{
    // Trimming serves only the test for a blank name; the name is stored as given.
    if (name.trimmed().isEmpty())
        throw DataSetError(QStringLiteral("a field needs a name"));
    if (size < 0)
        throw DataSetError(QStringLiteral("field '%1': negative size").arg(name));
}

void Field::setDisplayLabel(const QString &label)
{
    m_label = label;
    if (m_owner)
        m_owner->fieldDefinitionChanged(*this);
}

int Field::displayWidth() const
{
    // A width of 0 or less brings back the default for the type; a string of size 0, which has no
    // limit, then gets 20.
    if (m_displayWidth > 0)
        return m_displayWidth;
    switch (m_type) {
    case wire::FieldType::String:
    case wire::FieldType::FixedString: return m_size > 0 ? m_size : 20;
    case wire::FieldType::Integer: return 10;
    case wire::FieldType::Float: return 12;
    case wire::FieldType::Boolean: return 5;
    case wire::FieldType::Date: return 10;
    case wire::FieldType::DateTime: return 18;
    }
    return 10;
}

void Field::setDisplayWidth(int chars)
{
    m_displayWidth = chars;
    if (m_owner)
        m_owner->fieldDefinitionChanged(*this);
}

void Field::setVisible(bool visible)
{
    // Setting the same visibility again stops here, so the owner is told only of real changes.
    if (m_visible == visible)
        return;
    m_visible = visible;
    if (m_owner)
        m_owner->fieldDefinitionChanged(*this);
}

wire::Value Field::value() const { return m_owner->fieldValue(*this); }

QString Field::asString() const { return textOf(m_type, value()); }

QDateTime Field::asDateTime() const { return value().toDateTime(); }

QDate Field::asDate() const { return value().toDate(); }

double Field::asFloat() const { return value().toDouble(); }

qint64 Field::asInteger() const { return value().toInteger(); }

bool Field::asBoolean() const { return value().toBool(); }

void Field::setValue(const wire::Value &v)
{
    if (m_readOnly)
        throw DataSetError(QStringLiteral("field '%1' cannot be modified: it is read-only").arg(m_name));
    // convert() throws before the owner is called, so a value that does not fit leaves the record
    // as it was.
    m_owner->setFieldValue(*this, convert(v));
}

// A handler that wants the plain text must use asString(); calling displayText() from it would
// recurse without end.
QString Field::displayText() const { return m_onGetText ? m_onGetText(*this) : asString(); }

// Dates follow the default locale's short format, so their text varies with the locale. Floats use
// the shortest digits that read back as the same double: 0.1 gives "0.1".
QString Field::textOf(wire::FieldType type, const wire::Value &v)
{
    if (v.isNull())
        return QString();
    switch (type) {
    case wire::FieldType::String:
    case wire::FieldType::FixedString: return v.toText();
    case wire::FieldType::Integer: return QString::number(v.toInteger());
    case wire::FieldType::Float: return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    case wire::FieldType::Boolean: return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case wire::FieldType::Date: return QLocale().toString(v.toDate(), QLocale::ShortFormat);
    case wire::FieldType::DateTime: return QLocale().toString(v.toDateTime(), QLocale::ShortFormat);
    }
    return v.toText();
}

// Null passes for every type, so a required field is not enforced here. A value already of the
// field's type comes back unchanged, apart from the length check on strings.
wire::Value Field::convert(const wire::Value &v) const
{
    using T = wire::Value::Type;
    const T t = v.type();
    if (t == T::Null)
        return v;
    // Only builds the exception; each caller throws it. The value is cut to 40 characters to keep
    // the message short.
    auto refuse = [&]() -> DataSetError {
        return DataSetError(
            QStringLiteral("field '%1' (%2): cannot take the %3 value '%4'")
                .arg(m_name, wire::fieldTypeName(m_type), wire::Value::typeName(t), v.toText().left(40)));
    };
    if (t == T::Array || t == T::Packet)
        throw refuse();

    switch (m_type) {
    case wire::FieldType::String:
    case wire::FieldType::FixedString: {
        QString s;
        switch (t) {
        case T::Text: s = v.toText(); break;
        case T::Date: s = v.toDate().toString(Qt::ISODate); break;
        case T::DateTime: s = v.toDateTime().toString(Qt::ISODate); break;
        case T::Integer: s = QString::number(v.toInteger()); break;
        case T::Double: s = QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest); break;
        // S and N are letters the Boolean case below reads back, so a boolean survives the trip
        // through a text field.
        case T::Bool: s = v.toBool() ? QStringLiteral("S") : QStringLiteral("N"); break;
        default: throw refuse();
        }
        // The limit applies to the converted text: the integer 12345 is refused by a field of size
        // 4.
        if (m_size > 0 && s.size() > m_size)
            throw DataSetError(QStringLiteral("field '%1' holds at most %2 characters; the value has %3")
                                   .arg(m_name)
                                   .arg(m_size)
                                   .arg(s.size()));
        return t == T::Text ? v : wire::Value(s);
    }
    case wire::FieldType::Integer:
        switch (t) {
        case T::Integer: return v;
        case T::Bool: return wire::Value(qint64(v.toBool() ? 1 : 0));
        case T::Double: {
            const double d = v.toDouble();
            // 3.0 becomes 3 and 3.5 is refused. The bound stays under 2^63, about 9.22e18, past
            // which the cast to qint64 is undefined. NaN fails the first test and infinity the
            // second.
            if (std::trunc(d) != d || std::abs(d) > 9.0e18)
                throw refuse();
            return wire::Value(qint64(d));
        }
        case T::Text: {
            bool ok = false;
            // Stricter than the double case: the text "12.0" is refused, though the double 12.0 is
            // taken as 12.
            const qint64 i = v.toText().trimmed().toLongLong(&ok);
            if (!ok)
                throw refuse();
            return wire::Value(i);
        }
        default: throw refuse();
        }
    case wire::FieldType::Float:
        switch (t) {
        case T::Double: return v;
        case T::Integer: return wire::Value(double(v.toInteger()));
        case T::Text: {
            bool ok = false;
            const double d = v.toText().trimmed().toDouble(&ok);
            if (!ok)
                throw refuse();
            return wire::Value(d);
        }
        default: throw refuse();
        }
    case wire::FieldType::Boolean:
        switch (t) {
        case T::Bool: return v;
        case T::Integer: return wire::Value(v.toInteger() != 0);
        case T::Text: {
            const QString s = v.toText().trimmed().toLower();
            if (s == QLatin1String("s") || s == QLatin1String("true") || s == QLatin1String("1"))
                return wire::Value(true);
            if (s == QLatin1String("n") || s == QLatin1String("false") || s == QLatin1String("0"))
                return wire::Value(false);
            throw refuse();
        }
        default: throw refuse();
        }
    case wire::FieldType::Date:
        switch (t) {
        case T::Date: return v;
        // The time of day is dropped.
        case T::DateTime: return wire::Value(v.toDate());
        case T::Text: {
            const QDateTime dt = parseDateTime(v.toText().trimmed());
            if (!dt.isValid())
                throw refuse();
            return wire::Value(dt.date());
        }
        default: throw refuse();
        }
    case wire::FieldType::DateTime:
        switch (t) {
        case T::DateTime: return v;
        case T::Date: return wire::Value(v.toDate().startOfDay());
        case T::Text: {
            const QDateTime dt = parseDateTime(v.toText().trimmed());
            if (!dt.isValid())
                throw refuse();
            return wire::Value(dt);
        }
        default: throw refuse();
        }
    }
    // Reached only when m_type is none of the listed types, as each case above returns or throws.
    throw refuse();
}

wire::FieldDef Field::definition() const
{
    wire::FieldDef def;
    def.name = m_name;
    def.type = m_type;
    def.size = m_size;
    // The mask lets just these three bits through; Required, ReadOnly and Hidden come from the
    // field's own state below.
    def.flags = quint16(m_providerFlags & (wire::InUpdate | wire::InWhere | wire::InKey));
    if (m_required)
        def.flags |= wire::Required;
    if (m_readOnly)
        def.flags |= wire::ReadOnly;
    if (!m_visible)
        def.flags |= wire::Hidden;
    return def;
}

// Takes only type and size; name, label and flags keep their values.
void Field::adoptDefinition(const wire::FieldDef &def)
{
    m_type = def.type;
    m_size = def.size;
}

} // namespace host
