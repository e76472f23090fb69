#pragma once
// Draws laid-out report pages (host/report) with QPainter: on a PDF file page by page, on a
// printer, or for the print preview. Texts are set in DejaVu Sans, which the PDF embeds, so
// accents come out the same everywhere; a text wider than its cell is cut with an ellipsis.

#include "host/report/report_layout.h"

#include <QString>

#include <functional>

class QPagedPaintDevice;
class QPainter;
class QPrinter;

namespace host {

// pagesDone, pagesTotal; false cancels.
using RenderProgress = std::function<bool(int done, int total)>;

// Paints one page; the painter's device is sized to the page (full page, no margins).
void paintReportPage(QPainter &painter, const report::LayoutPage &page);

// Lays out the report and paints every page on device, one page in memory at a time: a
// first pass counts the pages for "Página n de m", the second paints. False when cancelled.
// Throws report::ReportError.
bool renderReport(QPagedPaintDevice &device, const report::ReportDefinition &def, const report::ReportParams &params,
                  const report::RunContext &context, const report::CursorFactory &cursors,
                  const RenderProgress &progress = {});

// The same into a PDF file; a cancelled or failed run leaves no file behind.
bool writeReportPdf(const QString &path, const report::ReportDefinition &def, const report::ReportParams &params,
                    const report::RunContext &context, const report::CursorFactory &cursors,
                    const RenderProgress &progress = {});

} // namespace host
