/*
 * Checks one argument of a call against the kind expected and, when it fits, hands back the value
 * in the form to be used. accept does the check and the conversion, expected words the same rule
 * for a message, and the functions in arg build the specs. A value that does not fit is reported
 * by an empty optional, not by an exception.
 */
#include "arg_spec.h"

#include "wire/packet.h"

#include <QRegularExpression>

namespace server {

namespace {

// The pattern fixes the digit counts and the dashes, the validity check the calendar: "2024-2-5"
// fails the first, "2024-02-30" the second.
std::optional<QDate> isoDate(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    const QDate d = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid())
        return std::nullopt;
    return d;
}

} // namespace

QString ArgSpec::expected() const
{
    switch (kind) {
    case Kind::Text:
        if (isOperator)
            return QStringLiteral("an operator code of at most %1 characters").arg(maxLength);
        // A maxLength of 0 stands for no limit, as in accept.
        return maxLength > 0 ? QStringLiteral("a text of at most %1 characters").arg(maxLength)
                             : QStringLiteral("a text");
    case Kind::OneOf: {
        QStringList quoted;
        for (const QString &c : choices)
            quoted << QLatin1Char('"') + c + QLatin1Char('"');
        return QStringLiteral("one of ") + quoted.join(QStringLiteral(", "));
    }
    case Kind::Integer: return QStringLiteral("an integer");
    case Kind::Bool: return QStringLiteral("a Boolean");
    case Kind::Date: return QStringLiteral("a date");
    case Kind::DateTime: return QStringLiteral("a date-time");
    case Kind::Packet: return QStringLiteral("a data packet");
    case Kind::PacketOrNull: return QStringLiteral("a data packet or null");
    case Kind::Any:
    case Kind::Rest: return QStringLiteral("any value");
    }
    return {};
}

// The type has to match exactly: an integer is not read from a text, and only the two date kinds
// convert from another type.
std::optional<wire::Value> ArgSpec::accept(const wire::Value &v) const
{
    using T = wire::Value::Type;
    const T t = v.type();
    switch (kind) {
    case Kind::Text: {
        if (t != T::Text)
            return std::nullopt;
        QString s = v.toText();
        if (isOperator) {
            // codes travel padded to their width
            while (s.endsWith(QLatin1Char(' ')))
                s.chop(1);
        }
        // Measured after the padding is gone, so a 3-character operator code padded to 20 passes a
        // limit of 12.
        if (maxLength > 0 && s.size() > maxLength)
            return std::nullopt;
        return wire::Value(s);
    }
    case Kind::OneOf:
        if (t != T::Text || !choices.contains(v.toText()))
            return std::nullopt;
        return v;
    case Kind::Integer:
        return t == T::Integer ? std::optional(v) : std::nullopt;
    case Kind::Bool:
        return t == T::Bool ? std::optional(v) : std::nullopt;
    case Kind::Date:
        if (t == T::Date)
            return v;
        // The time of day is dropped; an invalid date-time is refused before toDate could yield an
        // invalid date.
        if (t == T::DateTime && v.toDateTime().isValid())
            return wire::Value(v.toDate());
        if (t == T::Text) {
            if (const auto d = isoDate(v.toText()))
                return wire::Value(*d);
        }
        return std::nullopt;
    case Kind::DateTime:
        if (t == T::DateTime)
            return v;
        if (t == T::Text) {
            const QDateTime dt = QDateTime::fromString(v.toText(), Qt::ISODate);
            // Qt reads a bare "2024-05-01" as the start of that day, so the "T" is asked for to
            // keep a date from passing as a date-time.
            if (dt.isValid() && v.toText().contains(QLatin1Char('T')))
                return wire::Value(dt);
        }
        return std::nullopt;
    case Kind::Packet:
        return t == T::Packet ? std::optional(v) : std::nullopt;
    case Kind::PacketOrNull:
        return (t == T::Packet || t == T::Null) ? std::optional(v) : std::nullopt;
    case Kind::Any:
    case Kind::Rest:
        return v;
    }
    // The switch has no default, so a kind it does not list ends here and is refused.
    return std::nullopt;
}

namespace arg {

ArgSpec text(int maxLength) { return {ArgSpec::Kind::Text, maxLength, {}, false}; }
ArgSpec oneOf(const QStringList &choices) { return {ArgSpec::Kind::OneOf, 0, choices, false}; }
ArgSpec integer() { return {ArgSpec::Kind::Integer, 0, {}, false}; }
ArgSpec boolean() { return {ArgSpec::Kind::Bool, 0, {}, false}; }
ArgSpec date() { return {ArgSpec::Kind::Date, 0, {}, false}; }
ArgSpec dateTime() { return {ArgSpec::Kind::DateTime, 0, {}, false}; }
ArgSpec packet() { return {ArgSpec::Kind::Packet, 0, {}, false}; }
ArgSpec packetOrNull() { return {ArgSpec::Kind::PacketOrNull, 0, {}, false}; }
ArgSpec any() { return {ArgSpec::Kind::Any, 0, {}, false}; }
ArgSpec operatorCode() { return {ArgSpec::Kind::Text, 12, {}, true}; }
ArgSpec rest() { return {ArgSpec::Kind::Rest, 0, {}, false}; }

} // namespace arg

} // namespace server
