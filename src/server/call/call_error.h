#pragma once
// A call refused or failed with a message the operator can read. A handler throws it to
// answer with that code and text; any other exception is answered with a generic text.

#include <QString>

#include <stdexcept>

namespace server {

class CallError : public std::runtime_error {
public:
    // code is one of wire's Err* codes; server_error when the handler could not do its work.
    explicit CallError(const QString &message);
    CallError(const char *code, const QString &message);

    QString code() const { return m_code; }
    QString message() const { return m_message; }

private:
    QString m_code;
    QString m_message;
};

} // namespace server
