/*
 * Reads, writes and splits the delimited text form of code lists. Reading and writing check the
 * codes strictly, so what formatCodeList produces can be read back by parseCodeList when the codes
 * have the expected width. splitCodeList checks no codes and relies on getting a well-formed list.
 */
#include "code_list.h"

#include <stdexcept>

namespace rules {

namespace {

[[noreturn]] void refuse(const QString &text, const QString &why)
{
    // the text may be long (up to 2000 characters from the screens): quote its start only
    const QString shown = text.size() > 40 ? text.left(40) + QStringLiteral("...") : text;
    throw std::invalid_argument(QStringLiteral("invalid code list \"%1\": %2").arg(shown, why).toStdString());
}

} // namespace

CodeList parseCodeList(const QString &text, int width)
{
    if (width < 1)
        throw std::invalid_argument("code list width must be at least 1");
    CodeList list;
    if (text == QLatin1String("T")) {
        list.all = true;
        return list;
    }
    if (text.isEmpty())
        refuse(text, QStringLiteral("empty; expected \"T\" or \"_\"-delimited codes"));
    if (!text.startsWith(QLatin1Char('_')) || !text.endsWith(QLatin1Char('_')))
        refuse(text, QStringLiteral("expected \"T\" or codes each enclosed in \"_\""));
    // The lone "_" passes both delimiter tests with the same character, so it must return before
    // the split, which would yield one empty code and refuse it.
    if (text.size() == 1)
        return list;
    // Only the outer delimiters are cut, so "__" leaves one empty code, which fails the width
    // test.
    const QStringList parts = text.mid(1, text.size() - 2).split(QLatin1Char('_'));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString &code = parts[i];
        if (code.size() != width) {
            refuse(text,
                   QStringLiteral("code %1 (\"%2\") has %3 characters, expected %4")
                       .arg(i + 1)
                       .arg(code)
                       .arg(code.size())
                       .arg(width));
        }
        list.codes << code;
    }
    return list;
}

QString formatCodeList(const QStringList &codes)
{
    QString text = QStringLiteral("_");
    for (const QString &code : codes) {
        if (code.isEmpty() || code.contains(QLatin1Char('_')))
            throw std::invalid_argument(
                QStringLiteral("code \"%1\" cannot stand in a code list").arg(code).toStdString());
        text += code + QLatin1Char('_');
    }
    return text;
}

QStringList splitCodeList(const QString &text, qsizetype perPart)
{
    if (perPart < 1)
        throw std::invalid_argument("a part must hold at least one code");
    // A list of n codes has n + 1 delimiters: "_0001_0002_0003_" has four, so with perPart 2 (4 >
    // 3) it becomes "_0001_0002_" and "_0003_".
    if (text == QLatin1String("T") || text.count(QLatin1Char('_')) <= perPart + 1)
        return {text};
    const QStringList codes = text.mid(1, text.size() - 2).split(QLatin1Char('_'));
    QStringList parts;
    for (qsizetype from = 0; from < codes.size(); from += perPart)
        parts << QLatin1Char('_') + codes.mid(from, perPart).join(QLatin1Char('_')) + QLatin1Char('_');
    return parts;
}

} // namespace rules
