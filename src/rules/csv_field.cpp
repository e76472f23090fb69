/*
 * Turns one value into a field that can stand between semicolons.
 */
#include "rules/csv_field.h"

namespace rules {

QString csvField(const QString &text, bool isText)
{
    QString t = text;
    if (isText && !t.isEmpty() && QStringLiteral("=+-@\t\r").contains(t.front()))
        t.prepend(QLatin1Char('\''));
    if (t.contains(QLatin1Char(';')) || t.contains(QLatin1Char('"')) || t.contains(QLatin1Char('\n'))
        || t.contains(QLatin1Char('\r'))) {
        // Inner quotes are doubled before the outer pair is added, which must stay single.
        t.replace(QStringLiteral("\""), QStringLiteral("\"\""));
        t = QLatin1Char('"') + t + QLatin1Char('"');
    }
    return t;
}

} // namespace rules
