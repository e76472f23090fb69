#pragma once
// Small helpers the screens use on codes, texts and months.

#include <QDate>
#include <QDateTime>
#include <QString>

#include <type_traits>

namespace host {

// True for a text that is empty or holds only blanks.
bool EmptyString(const QString &text);

// Brings a typed code to n characters. Blanks around it are trimmed first; a blank code
// stays empty. A code made only of digits is left-padded with zeros ("7" -> "0007"); any
// other code is right-padded with blanks ("AB" -> "AB  "), the way fixed-width codes are
// stored. A code longer than n is kept as typed: cutting it could make it match another
// code, while the full text simply fails the look-up that follows.
QString Ajusta(const QString &code, int n);

// First and last day of the month of d; an invalid date stays invalid. The date-time
// forms give midnight of that day in the same time zone.
QDate PriDiaMes(QDate d);
QDate UltimoDiaMes(QDate d);
QDateTime PriDiaMes(const QDateTime &dt);
QDateTime UltimoDiaMes(const QDateTime &dt);

// a when c, else b. Both are evaluated, as with any function call.
template <class A, class B>
std::common_type_t<A, B> iif(bool c, const A &a, const B &b)
{
    if (c)
        return a;
    return b;
}

// Text literals mixed with QString: iif(c, "S", "N") gives a QString.
inline QString iif(bool c, const char *a, const char *b) { return QString::fromUtf8(c ? a : b); }

} // namespace host
