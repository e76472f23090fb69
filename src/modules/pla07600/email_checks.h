#pragma once
// The e-mail screen's checks without its controls: whether an address is well formed, which
// typed characters the address edits let through, and the first recipient row that lacks
// what it needs. The screen reports the catalogue keys these return and puts the focus on
// the field they name.

#include <QChar>
#include <QString>

namespace host {
class ClientDataSet;
}

namespace pla07600 {

// What is wrong with an address: EMAIL_INV when no "@" with something before it stands
// before a last "." with something after it; CARACTER_INV with the first character outside
// its part's set (local part: letters, digits, "%+-._"; domain: letters, digits, "-."; the
// ending after the last ".": letters, "2" and "4"). An empty key for a sound address.
struct AddressProblem {
    QString key;
    QChar character;
};
AddressProblem checkAddress(const QString &address);

// A character the address edits accept as typed: the local part's characters, "@", and
// backspace, tab, return and the arrow keys' codes (37 to 40).
bool emailKeyAllowed(QChar c);

// The recipients (fields CDOPERADOR and DSEMAIL): DESTINATARIO_N_INF when there are none,
// otherwise the first row without an operator (OPERADOR_N_INF) or without an address
// (EMAILDEST_N_INF), with the field to correct, the data set left on that row. A row being
// edited is posted first. An empty key when every row is complete.
struct RecipientProblem {
    QString key;
    QString field;
};
RecipientProblem checkRecipients(host::ClientDataSet &recipients);

} // namespace pla07600
