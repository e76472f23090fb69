#pragma once
// The text form in which lists of fixed-width codes (branches, branch plus service, ...)
// travel between the screens and the server: "T" for all, or "_" followed by each code and
// "_" ("_0001_0002_"). "_" alone is a list without codes.

#include <QString>
#include <QStringList>

namespace rules {

struct CodeList {
    bool all = false;  // "T"
    QStringList codes; // in the order given, repeats kept; empty when all
};

// Throws std::invalid_argument, naming what is wrong, for any other text: an empty text,
// a missing delimiter, a code of another width, or a width below 1.
CodeList parseCodeList(const QString &text, int width);

// "_" + each code + "_"; "_" for no codes. Throws std::invalid_argument for a code that is
// empty or holds "_", since the list could not be read back.
QString formatCodeList(const QStringList &codes);

// A code list of more than perPart codes as lists of perPart codes at most, in order, for a
// long list sent in several calls; "T" and shorter lists stand as they are (one part).
QStringList splitCodeList(const QString &text, qsizetype perPart);

} // namespace rules
