#pragma once
// JSON texts to wire values and back, for the command line.
//
// null, booleans, numbers (integral ones as integers), strings and arrays map one to one.
// An object is a data packet: {"fields": [...], "rows": [[...], ...]}, where a field is a
// name (its type then follows the first value of its column) or an object
// {"name": "CDFILIAL", "type": "string", "size": 4}; types are string, fixed, integer,
// float, boolean, date and datetime. Dates and date-times are ISO texts.

#include "wire/packet.h"

#include <QString>

#include <stdexcept>

namespace call {

class JsonError : public std::runtime_error {
public:
    explicit JsonError(const QString &message) : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

// Throws JsonError with a message for the operator.
wire::Value valueFromJson(const QString &text);

// Compact JSON, dates and date-times as ISO text.
QString valueToJson(const wire::Value &value);

} // namespace call
