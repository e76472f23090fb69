/*
 * Brings operator codes to one form, so that differently typed ones match.
 */
#include "rules/operator_code.h"

namespace rules {

QString operatorCode(const QString &typed) { return typed.trimmed().toUpper(); }

} // namespace rules
