#pragma once
// What the operator typed on the approval rows and has not sent yet: the row observation and
// the general observation of every row changed since the last load or merge, with its mark.
// A reload from the server drops them; restore puts them back on the reloaded rows as unsent
// edits, so that no typed text is lost whatever a confirmation left out.

#include "wire/value.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <vector>

namespace host {
class ClientDataSet;
}

namespace pla07600 {

class UnsentWork {
public:
    // The changed rows of rows (its current values against the originals of its change log).
    static UnsentWork of(const host::ClientDataSet &rows);

    bool isEmpty() const { return m_rows.empty(); }
    // "branch/service" of each changed row, in grid order.
    QStringList keys() const;

    // On the reloaded rows: a typed text the row does not hold (it was not sent, or the server
    // did not store it) comes back as an edit, and a row whose key is in marks ("branch/
    // service") is marked again when it was marked and its branch approval is as it was (the
    // operation did not reach it). The position of rows stays.
    void restore(host::ClientDataSet &rows, const QSet<QString> &marks = {}) const;
    // "branch/service" of the rows that were marked and whose branch approval the reloaded
    // rows hold otherwise: approved since, or withdrawn since.
    QStringList approvalChanged(const host::ClientDataSet &rows) const;

private:
    struct Row {
        QString key; // branch/service
        QString mark;
        bool approved = false;   // DTAPROCARDFILI filled
        wire::Value observation; // DSOBSAPROCARDFILI as typed, or null when untouched
        wire::Value general;     // DSGERAPROCARDFILI as typed, or null when untouched
        bool observationTyped = false;
        bool generalTyped = false;
    };
    std::vector<Row> m_rows;
};

} // namespace pla07600
