/*
 * Checks one argument of a remote call against its rule and names, in Portuguese, what the rule
 * wanted. The functions in arg build the rules, and accept() either returns the value to hand on,
 * sometimes converted, or returns nothing. expected() supplies the wording for a refusal and takes
 * no part in the check. Both switch over the same Kind, so a new kind needs a case in each.
 */
#include "protocol/arg_rule.h"

#include "rules/operator_code.h"
#include "wire/packet.h"

#include <QRegularExpression>

namespace protocol {

namespace {

std::optional<QDate> isoDate(const QString &text)
{
    // The pattern insists on full width, so "2024-2-3" is refused here; "2024-02-30" passes it and
    // is refused by isValid() below.
    static const QRegularExpression pattern(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    const QDate d = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid())
        return std::nullopt;
    return d;
}

} // namespace

QString ArgRule::expected() const
{
    switch (kind) {
    case Kind::Text:
        if (isOperator)
            return QStringLiteral("um código de operador de até %1 caracteres").arg(maxLength);
        return maxLength > 0 ? QStringLiteral("um texto de até %1 caracteres").arg(maxLength)
                             : QStringLiteral("um texto");
    case Kind::OneOf: {
        QStringList quoted;
        // The quotes keep an empty choice visible: "T" and an empty text give: um destes: "T", "".
        for (const QString &c : choices)
            quoted << QLatin1Char('"') + c + QLatin1Char('"');
        return QStringLiteral("um destes: ") + quoted.join(QStringLiteral(", "));
    }
    case Kind::Integer: return QStringLiteral("um número inteiro");
    case Kind::Bool: return QStringLiteral("um valor lógico");
    case Kind::Date: return QStringLiteral("uma data");
    case Kind::DateTime: return QStringLiteral("uma data e hora");
    case Kind::Packet: return QStringLiteral("um pacote de dados");
    case Kind::PacketOrNull: return QStringLiteral("um pacote de dados ou nulo");
    case Kind::Any:
    case Kind::Rest: return QStringLiteral("qualquer valor");
    }
    // Reached only by a kind outside the enum, since each case above returns.
    return {};
}

std::optional<wire::Value> ArgRule::accept(const wire::Value &v) const
{
    using T = wire::Value::Type;
    const T t = v.type();
    switch (kind) {
    case Kind::Text: {
        if (t != T::Text)
            return std::nullopt;
        QString s = v.toText();
        // Runs before the length check, so trailing blanks do not count: a 5-character code padded
        // to 15 passes a limit of 12.
        if (isOperator)
            s = rules::operatorCode(s);
        if (maxLength > 0 && s.size() > maxLength)
            return std::nullopt;
        return wire::Value(s);
    }
    case Kind::OneOf:
        if (t != T::Text || !choices.contains(v.toText()))
            return std::nullopt;
        return v;
    case Kind::Integer: return t == T::Integer ? std::optional(v) : std::nullopt;
    case Kind::Bool: return t == T::Bool ? std::optional(v) : std::nullopt;
    case Kind::Date:
        if (t == T::Date)
            return v;
        // The time of day is dropped; an invalid date-time is refused rather than turned into an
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
            // Qt::ISODate also reads a bare date as midnight, so the "T" is required to keep
            // "2024-05-01" from passing as a date-time.
            if (dt.isValid() && v.toText().contains(QLatin1Char('T')))
                return wire::Value(dt);
        }
        return std::nullopt;
    case Kind::Packet: return t == T::Packet ? std::optional(v) : std::nullopt;
    // Null is let through as it is; PacketOrNull::read then turns it into a null pointer.
    case Kind::PacketOrNull: return (t == T::Packet || t == T::Null) ? std::optional(v) : std::nullopt;
    case Kind::Any:
    case Kind::Rest: return v;
    }
    return std::nullopt;
}

namespace arg {

ArgRule text(int maxLength) { return {ArgRule::Kind::Text, maxLength, {}, false}; }
ArgRule oneOf(const QStringList &choices) { return {ArgRule::Kind::OneOf, 0, choices, false}; }
ArgRule integer() { return {ArgRule::Kind::Integer, 0, {}, false}; }
ArgRule boolean() { return {ArgRule::Kind::Bool, 0, {}, false}; }
ArgRule date() { return {ArgRule::Kind::Date, 0, {}, false}; }
ArgRule dateTime() { return {ArgRule::Kind::DateTime, 0, {}, false}; }
ArgRule packet() { return {ArgRule::Kind::Packet, 0, {}, false}; }
ArgRule packetOrNull() { return {ArgRule::Kind::PacketOrNull, 0, {}, false}; }
ArgRule any() { return {ArgRule::Kind::Any, 0, {}, false}; }
// Shares Kind::Text with text(); the flag alone selects the blank trimming and the other wording.
// accept() does not compare the code with the session.
ArgRule operatorCode() { return {ArgRule::Kind::Text, 12, {}, true}; }
ArgRule rest() { return {ArgRule::Kind::Rest, 0, {}, false}; }

} // namespace arg

} // namespace protocol
