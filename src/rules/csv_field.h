#pragma once
// One field of a CSV file as Brazilian spreadsheets read it (';' between fields), the same for
// the desktop's report exports and the server's web board.

#include <QString>

namespace rules {

// Quoted when it holds ';', '"' or a line break; a text that a spreadsheet would take for a
// formula (starting with = + - @, a tab or a carriage return) gets a leading apostrophe.
QString csvField(const QString &text, bool isText = true);

} // namespace rules
