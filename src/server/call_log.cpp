/*
 * Builds one text line per call or event, stamps it with the UTC time and appends it to a stream
 * shared by its callers, flushing after each line.
 */
#include "call_log.h"

#include <QDateTime>

namespace server {

namespace {

// A name from the wire must not break the one-line-per-call format.
QString printable(const QString &s)
{
    QString out = s.left(80);
    for (QChar &c : out) {
        if (!c.isPrint() || c.isSpace())
            c = QLatin1Char('?');
    }
    // An empty name still fills its place, so a call without an operator reads operator=-.
    return out.isEmpty() ? QStringLiteral("-") : out;
}

} // namespace

void CallLog::call(const QString &module, const QString &method, const QString &operatorCode,
                   double milliseconds, const QString &outcome)
{
    write(QStringLiteral("%1.%2 operator=%3 %4ms %5")
              .arg(printable(module), printable(method), printable(operatorCode))
              .arg(milliseconds, 0, 'f', 3)
              .arg(outcome));
}

void CallLog::event(const QString &text)
{
    write(text);
}

void CallLog::write(const QString &line)
{
    const QByteArray bytes = (QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) + QLatin1Char(' ')
                              + line + QLatin1Char('\n')).toUtf8();
    // The text is complete before the lock is taken, which keeps lines from interleaving and the
    // lock short.
    QMutexLocker lock(&m_mutex);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), m_out);
    std::fflush(m_out);
}

} // namespace server
