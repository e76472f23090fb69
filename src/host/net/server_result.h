#pragma once
// What a call to the server gives back: the result value, or the error the server refused
// the call with. An error never reads as a payload: value() of a refused call raises it.

#include "host/context/errors.h"
#include "wire/value.h"

namespace host {

class ServerResult {
public:
    ServerResult() = default;
    ServerResult(wire::Value value) : m_value(std::move(value)) {}
    static ServerResult failure(const QString &code, const QString &message);

    bool ok() const { return m_code.isEmpty(); }
    const QString &errorCode() const { return m_code; }
    const QString &errorMessage() const { return m_message; }

    // The payload; throws ServerError when the call was refused.
    const wire::Value &value() const;

private:
    wire::Value m_value;
    QString m_code;
    QString m_message;
};

} // namespace host
