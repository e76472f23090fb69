#pragma once
// The failure of a data-set operation used the wrong way: a closed data set, an unknown field,
// a read-only field, a bad filter, a stale bookmark, a packet that does not fit.

#include <QString>

#include <stdexcept>

namespace host {

class DataSetError : public std::runtime_error {
public:
    explicit DataSetError(const QString &message) : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

} // namespace host
