#pragma once
// A report's rows as a table file, one table per section: for each group its key, then the
// visible columns, with typed values. CSV is UTF-8 (with a byte-order mark), ';' between
// fields, decimal comma, dates dd/MM/yyyy, as Brazilian spreadsheets read it; .xlsx has real
// date and number cells. Both stream: rows are written as they are read.

#include "report_data.h"

#include "rules/csv_field.h"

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

using rules::csvField;

} // namespace host::report
