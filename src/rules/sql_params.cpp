/*
 * Turns named parameters into positional ones in a single pass over the text. "X = :A AND Y = :A"
 * gives "X = ? AND Y = ?" and the names A, A, so a value is bound once per occurrence.
 */
#include "rules/sql_params.h"

namespace rules {

namespace {
bool startsName(QChar c) { return c.isLetter() || c == QLatin1Char('_'); }
bool inName(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }
} // namespace

QString positionalParams(const QString &text, QStringList &names)
{
    names.clear();
    QString out;
    out.reserve(text.size());
    // Null outside quotes, else the character that closes them. A doubled quote inside a literal
    // closes and reopens it, which leaves the state right.
    QChar quote;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!quote.isNull()) {
            out += c;
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
            out += c;
            continue;
        }
        // ":NAME" is a parameter; "::type" (a cast) is not
        const bool param = c == QLatin1Char(':') && i + 1 < text.size() && startsName(text[i + 1])
            && (i == 0 || text[i - 1] != QLatin1Char(':'));
        if (!param) {
            out += c;
            continue;
        }
        qsizetype end = i + 1;
        while (end < text.size() && inName(text[end]))
            ++end;
        names << text.mid(i + 1, end - i - 1);
        out += QLatin1Char('?');
        // The loop's own ++i then lands on the first character after the name.
        i = end - 1;
    }
    return out;
}

} // namespace rules
