#pragma once
// Named parameters in statement texts (":NAME", also repeated; "::type" is a cast, and
// nothing inside quotes counts), as the host's queries and the server that runs them for it
// both read them.

#include <QString>
#include <QStringList>

namespace rules {

// The text with every parameter replaced by a positional '?', and the names in that order.
QString positionalParams(const QString &text, QStringList &names);

} // namespace rules
