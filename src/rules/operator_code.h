#pragma once
// How an operator code typed or sent is read: trailing blanks (codes travel padded to their
// width) and leading ones dropped, and upper case, as the codes are stored. The login, the
// release prompt, the web board and every operator argument read codes this one way.

#include <QString>

namespace rules {

QString operatorCode(const QString &typed);

} // namespace rules
