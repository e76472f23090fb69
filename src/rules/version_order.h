#pragma once
// Which of two builds is the older, from their versions (version/build_version.h): by release
// number, then, for two builds of one release, by the count of commits that lead to each.

#include <QString>

#include <optional>

namespace rules {

// Negative when a is older than b, positive when newer, 0 when neither can be told older
// (the same build, or two builds of one release of which one has no commit count);
// nullopt when either text is not a version.
std::optional<int> compareVersions(const QString &a, const QString &b);

} // namespace rules
