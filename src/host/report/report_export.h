#pragma once
// A report's rows as a table file, one table per section: for each group its key, then the
// visible columns, with typed values. CSV is UTF-8 (with a byte-order mark), ';' between
// fields, decimal comma, dates dd/MM/yyyy, as Brazilian spreadsheets read it; .xlsx has real
// date and number cells. Both stream: rows are written as they are read.

#include "report_data.h"

#include <functional>

namespace host::report {

// Called now and then with the rows written; false cancels (the function then returns false
// and removes the partial file).
using ExportProgress = std::function<bool(qint64 rows)>;

// Throw ReportError when the queries fail or the file cannot be written.
bool writeCsv(const QString &path, const ReportDefinition &def, const CursorFactory &cursors,
              const ExportProgress &progress = {});
bool writeXlsx(const QString &path, const ReportDefinition &def, const CursorFactory &cursors,
               const ExportProgress &progress = {});

// One CSV field: quoted when it holds ';', '"' or a line break; a text that a spreadsheet
// would take for a formula is written with a leading apostrophe.
QString csvField(const QString &text, bool isText);

} // namespace host::report
