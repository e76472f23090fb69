#pragma once
// What the restrictions screen is asked to show: the menu of one branch service in one month.
// Other screens send it through LoadBPL as a list of values:
//   [0] the mode, "CALCULA"
//   [1] the branch code (text, up to 4 characters)
//   [2] the branch's service code (text, up to 5 characters)
//   [3] the month of the menu (a date or date-time; any day of the month)
//   [4] optional: an address the caller hands over; it is never read or written here,
//       since a number taken for an address is no pointer this module could trust

#include <QDate>
#include <QString>
#include <QVariantList>

namespace pla00113 {

struct RestrictionRequest {
    QString mode;
    QString branch;  // without trailing blanks
    QString service; // without trailing blanks
    QDate month;     // the first day of the month

    // Reads the values; a missing or bad value ends the operation with a message that says
    // which (MensErro).
    static RestrictionRequest fromValues(const QVariantList &values);
};

} // namespace pla00113
