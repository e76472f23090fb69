/*
 * Builds refused results and guards the payload; an empty code becomes server_error, because ok()
 * takes an empty code for success.
 */
#include "server_result.h"

namespace host {

ServerResult ServerResult::failure(const QString &code, const QString &message)
{
    ServerResult r;
    r.m_code = code.isEmpty() ? QStringLiteral("server_error") : code;
    r.m_message = message;
    return r;
}

const wire::Value &ServerResult::value() const
{
    if (!ok())
        throw ServerError(m_code, m_message);
    return m_value;
}

} // namespace host
