/*
 * Orders two version texts by release and then by commit count, as numbers rather than text:
 * 1.10.0 is newer than 1.9.3.
 */
#include "rules/version_order.h"

#include <QRegularExpression>

#include <array>

namespace rules {

namespace {

struct Parsed {
    std::array<qint64, 3> release{};
    qint64 commits = -1; // -1: not known
};

std::optional<Parsed> parse(const QString &text)
{
    // The end is not anchored, so further text is ignored: "1.4.2+15.x" gives 15 commits, while
    // "1.4.2+15" lacks the closing dot and gives none. Nine digits at most keep each conversion
    // within range.
    static const QRegularExpression form(QStringLiteral("^(\\d{1,9})\\.(\\d{1,9})\\.(\\d{1,9})(?:\\+(\\d{1,9})\\.)?"));
    const QRegularExpressionMatch m = form.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    Parsed p;
    for (int i = 0; i < 3; ++i)
        p.release[size_t(i)] = m.captured(i + 1).toLongLong();
    if (m.hasCaptured(4))
        p.commits = m.captured(4).toLongLong();
    return p;
}

} // namespace

std::optional<int> compareVersions(const QString &a, const QString &b)
{
    const std::optional<Parsed> x = parse(a), y = parse(b);
    if (!x || !y)
        return std::nullopt;
    if (x->release != y->release)
        return x->release < y->release ? -1 : 1;
    if (x->commits < 0 || y->commits < 0 || x->commits == y->commits)
        return 0;
    return x->commits < y->commits ? -1 : 1;
}

} // namespace rules
