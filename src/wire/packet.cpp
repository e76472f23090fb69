/*
 * Answers questions about a data packet's fields and changes: which field type holds a database
 * column, which values a field takes, where a named field stands and how many changes are unsent.
 * PacketWriter tests values with fitsField before writing them and puts the type names into its
 * error texts.
 */
#include "packet.h"

namespace wire {

FieldType fieldTypeOf(QMetaType t)
{
    switch (t.id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort: return FieldType::Integer;
    case QMetaType::Double:
    case QMetaType::Float: return FieldType::Float;
    case QMetaType::Bool: return FieldType::Boolean;
    case QMetaType::QDate: return FieldType::Date;
    case QMetaType::QDateTime: return FieldType::DateTime;
    // Types not listed, such as QTime or QByteArray, become string fields.
    default: return FieldType::String;
    }
}

int DataPacket::fieldIndex(const QString &name) const
{
    for (qsizetype i = 0; i < fields.size(); ++i) {
        // The first match wins when two names differ only in case.
        if (fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

int DataPacket::changeCount() const
{
    // Deleted rows have no status entry and are counted apart: 2 deleted, 1 inserted and 1
    // modified give 4.
    qsizetype n = qsizetype(deleted.size());
    for (RowStatus s : status) {
        if (s != RowStatus::Unmodified)
            ++n;
    }
    return int(n);
}

QString fieldTypeName(FieldType t)
{
    switch (t) {
    case FieldType::String: return QStringLiteral("string");
    case FieldType::FixedString: return QStringLiteral("fixed string");
    case FieldType::Integer: return QStringLiteral("integer");
    case FieldType::Float: return QStringLiteral("float");
    case FieldType::Boolean: return QStringLiteral("boolean");
    case FieldType::Date: return QStringLiteral("date");
    case FieldType::DateTime: return QStringLiteral("date-time");
    }
    // Reached for a number outside the enum: 9 gives "type 9".
    return QStringLiteral("type %1").arg(int(t));
}

bool fitsField(FieldType t, Value::Type v)
{
    using T = Value::Type;
    if (v == T::Null)
        return true;
    switch (t) {
    case FieldType::String:
    case FieldType::FixedString: return v == T::Text;
    case FieldType::Integer: return v == T::Integer;
    case FieldType::Float: return v == T::Double || v == T::Integer;
    case FieldType::Boolean: return v == T::Bool;
    case FieldType::Date: return v == T::Date;
    case FieldType::DateTime: return v == T::DateTime;
    }
    return false;
}

} // namespace wire
