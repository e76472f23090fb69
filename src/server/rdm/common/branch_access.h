#pragma once
// Which branches the session's operator may work on and which rights it holds, and the
// branch and service lists the screens send ("T" or "_"-delimited codes), read into codes the
// queries bind.

#include "rules/code_list.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace server {

class Dialect;
class Storage;

namespace modules {

// Throws CallError (forbidden) naming the first branch the operator may not work for today:
// neither linked to them in FILIOPER nor delegated to them by a delegation in effect.
void requireBranches(Storage &storage, const QString &operatorCode, const QStringList &branches);
void requireBranch(Storage &storage, const QString &operatorCode, const QString &branch);

// Whether one of the operator's groups holds the right (OPERGRUP, DIREGRUP).
// Of branches, those the operator works for today only by delegation, with the delegator
// (the first by code when several delegated the same branch): the "em nome de" of the log.
QHash<QString, QString> delegatorsOf(Storage &storage, const QString &operatorCode, const QStringList &branches);
bool operatorHoldsRight(Storage &storage, const QString &operatorCode, const QString &right);

// Throw CallError (bad_arguments) with a Portuguese message for any other form. A branch list
// may also be one bare branch code (the reports send that), read as a list of one.
rules::CodeList parseBranchList(const QString &text);
rules::CodeList parseServiceList(const QString &text); // codes: branch (4) + service (5)
// The report screen sends its one branch code with its own service selection: empty (no
// choice made, so every service) or the services of that branch by their 5-character codes.
// Both are brought to the branch-plus-service form the approval screen sends; any other
// pair of lists is returned as it is.
QString reportServiceList(const QString &branches, const QString &services);

// "?, ?, ?" for n values; n > 0. Refuses (bad_arguments) a list too long for one statement.
QString placeholders(qsizetype n);

// " AND expr IN (subquery)" over codes bound as one value appended to params: a filter on a
// list of any length (Dialect::jsonTexts); no codes match no row.
QString inCodes(const Dialect &dialect, const QString &expr, const QStringList &codes, QVariantList &params);

// A fixed-width code padded with blanks on the right, the form the screens compare with
// the codes they normalise.
QString padCode(const QString &code, int width);

} // namespace modules
} // namespace server
