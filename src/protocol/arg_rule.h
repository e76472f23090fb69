#pragma once
// What a method accepts in one argument position. Built with the functions in protocol::arg.

#include "wire/value.h"

#include <QStringList>

#include <optional>

namespace protocol {

struct ArgRule {
    enum class Kind { Text, OneOf, Integer, Bool, Date, DateTime, Packet, PacketOrNull, Any, Rest };

    Kind kind = Kind::Any;
    int maxLength = 0;       // Text: characters; a method table refuses 0 (no limit)
    QStringList choices;     // OneOf
    bool isOperator = false; // a Text that must name the session's operator

    // "a date", "a text of at most 10 characters", ...
    QString expected() const;

    // The value the handler receives (a Date given as a date-time or as "YYYY-MM-DD" text
    // becomes a date; an operator code loses trailing blanks), or nothing when v does not fit.
    std::optional<wire::Value> accept(const wire::Value &v) const;
};

namespace arg {
ArgRule text(int maxLength);
ArgRule oneOf(const QStringList &choices);
ArgRule integer();
ArgRule boolean();
ArgRule date();
ArgRule dateTime();
ArgRule packet();
ArgRule packetOrNull();
ArgRule any();
ArgRule operatorCode(); // the calling operator (12 characters at most)
ArgRule rest();         // any number of further values of any type; last only
} // namespace arg

} // namespace protocol
