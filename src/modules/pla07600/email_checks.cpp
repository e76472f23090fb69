/*
 * Checks addresses and recipient rows and returns a message key with the offending character or
 * field, leaving the key empty when nothing is wrong. The character sets at the top serve both the
 * full address check and the filter for typed keys, so changing the local part's set alters both.
 */
#include "email_checks.h"

#include "host/data/client_data_set.h"
#include "host/data/disable_controls.h"
#include "host/services/helpers.h"

namespace pla07600 {

namespace {

// Compares plain character codes, so an accented letter such as "ç" does not count as a letter.
bool inRange(QChar c, char from, char to) { return c.unicode() >= uchar(from) && c.unicode() <= uchar(to); }
bool isLetter(QChar c) { return inRange(c, 'A', 'Z') || inRange(c, 'a', 'z'); }
bool isDigit(QChar c) { return inRange(c, '0', '9'); }

bool inLocalPart(QChar c)
{
    return c == u'%' || c == u'+' || c == u'-' || c == u'.' || isDigit(c) || isLetter(c) || c == u'_';
}
bool inDomain(QChar c) { return c == u'-' || c == u'.' || isDigit(c) || isLetter(c); }
bool inEnding(QChar c) { return isLetter(c) || c == u'2' || c == u'4'; }

} // namespace

AddressProblem checkAddress(const QString &address)
{
    // positions from 1: a is the "@", d the last "."
    const qsizetype n = address.size();
    const qsizetype a = address.indexOf(u'@') + 1;
    const qsizetype d = address.lastIndexOf(u'.') + 1;
    // A missing "@" gives a = 0 and a leading one a = 1. A missing last dot, or one before the
    // "@", makes d smaller than a, and d == n is a dot at the very end.
    if (a <= 1 || d < a || d == n)
        return {QStringLiteral("EMAIL_INV"), {}};
    // the index of the first character of positions from..to outside the set, or -1
    const auto firstBad = [&](qsizetype from, qsizetype to, bool (*allowed)(QChar)) -> qsizetype {
        for (qsizetype i = from; i <= to; ++i) {
            if (!allowed(address.at(i - 1)))
                return i - 1;
        }
        return -1;
    };
    for (const qsizetype bad :
         {firstBad(1, a - 1, inLocalPart), firstBad(a + 1, d - 1, inDomain), firstBad(d + 1, n, inEnding)}) {
        if (bad >= 0)
            return {QStringLiteral("CARACTER_INV"), address.at(bad)};
    }
    return {};
}

bool emailKeyAllowed(QChar c)
{
    const ushort u = c.unicode();
    return u == 8 || u == 9 || u == 13 || (u >= 37 && u <= 40) || inLocalPart(c) || c == u'@';
}

RecipientProblem checkRecipients(host::ClientDataSet &recipients)
{
    const QString operador = QStringLiteral("CDOPERADOR");
    const QString email = QStringLiteral("DSEMAIL");
    if (!recipients.active() || recipients.isEmpty())
        return {QStringLiteral("DESTINATARIO_N_INF"), operador};
    host::DisableControls quiet(recipients);
    const auto state = recipients.state();
    // Posts an open edit before the cursor moves, so the loop checks what was just typed.
    if (state == host::DataSet::State::Edit || state == host::DataSet::State::Insert)
        recipients.post();
    // An early return leaves the cursor on the incomplete row, so a position guard here would
    // break what callers rely on. A row lacking both values is reported for its operator.
    for (recipients.first(); !recipients.eof(); recipients.next()) {
        if (host::EmptyString(recipients.fieldByName(operador)->asString()))
            return {QStringLiteral("OPERADOR_N_INF"), operador};
        if (host::EmptyString(recipients.fieldByName(email)->asString()))
            return {QStringLiteral("EMAILDEST_N_INF"), email};
    }
    return {};
}

} // namespace pla07600
