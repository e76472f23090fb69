#pragma once
// The rows of a report section: a forward-only cursor over its query, run read-only on the
// host's database module with every :NAME bound from the report's parameters (never written
// into the text), so that a long report streams instead of loading every row.

#include "report_definition.h"
#include "report_params.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

namespace host {
class TdtmDBGeral;
}

namespace host::report {

class RowCursor {
public:
    virtual ~RowCursor() = default;
    virtual bool next() = 0;
    virtual QVariant value(int column) const = 0;
    virtual int columnCount() const = 0;
    // The result column of a field, -1 when the query has none of that name.
    virtual int indexOf(const QString &field) const = 0;
};

// Opens the rows of a section; called again for each pass over them.
using CursorFactory = std::function<std::unique_ptr<RowCursor>(const Section &)>;

// Runs section queries on db with params; throws ReportError naming the report, the section
// and the database's message, or a parameter left without a value.
CursorFactory sqlCursors(const ReportDefinition &def, const ReportParams &params, TdtmDBGeral &db);

// What the texts of a run may show besides fields and parameters.
struct RunContext {
    QString title;
    QString operatorText; // code and name of the operator who runs it
    QDateTime now;
};

// One value of a column as the printed report shows it.
QString displayValue(const Column &c, const QVariant &v);
// A field's value for {FIELD} and {FIELD:pattern} in texts.
QString displayRaw(const QVariant &v, const QString &pattern);

// Replaces every {name} or {name:pattern} of text with lookup(name, pattern); an unknown
// name (lookup answers a null string) is left as it stands.
QString expandText(const QString &text, const std::function<QString(const QString &, const QString &)> &lookup);

} // namespace host::report
