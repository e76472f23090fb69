/*
 * Paints laid-out report pages onto a printer, a preview or a PDF file. renderReport() lays the
 * report out twice, first to count the pages and then to paint them one at a time, and asks the
 * progress callback between pages whether to go on. paintReportPage() turns layout points into
 * device pixels with one factor, k, which paintChart() uses for its own measures too.
 * writeReportPdf() wraps such a run in a file and removes that file when the run fails or is
 * cancelled.
 */
#include "report_painter.h"

#include <QFile>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <cmath>

namespace host {

namespace {

using report::Align;
using report::ChartData;
using report::LayoutItem;
using report::LayoutPage;

// The size is in points and is not multiplied by k, since Qt scales point sizes by the device's
// resolution. Text must therefore be measured with metrics made for the same device.
QFont reportFont(double size, bool bold, bool italic)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPointSizeF(size);
    f.setBold(bold);
    f.setItalic(italic);
    // no ligatures: "fi" stays two letters when the PDF's text is copied or searched
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.05);
    return f;
}

int alignment(Align a)
{
    const int h = a == Align::Right ? Qt::AlignRight : a == Align::Center ? Qt::AlignHCenter : Qt::AlignLeft;
    return h | Qt::AlignVCenter;
}

// Series beyond the fourth start over with the first colour, in the bars and in the legend alike.
const QColor kSeries[] = {QColor(0x2f, 0x5d, 0x8a), QColor(0xb0, 0xb0, 0xb0), QColor(0xd0, 0x7a, 0x2a),
                          QColor(0x4a, 0x8a, 0x4a)};

// Needs one value per category in each series, and a high for each low of the band. k is the
// number of device pixels per point.
void paintChart(QPainter &p, const QRectF &area, const ChartData &c, double k)
{
    const QFont small = reportFont(6.5, false, false);
    const QFont title = reportFont(8, true, false);
    p.save();
    p.setPen(QPen(Qt::black, 0.5 * k));
    QRectF r = area;
    if (!c.title.isEmpty()) {
        p.setFont(title);
        p.drawText(QRectF(r.left(), r.top(), r.width(), 12 * k), Qt::AlignLeft | Qt::AlignVCenter, c.title);
        r.setTop(r.top() + 14 * k);
    }
    // legend on the right, as wide as its longest text, axis labels on the left and below
    const QString bandLabel = QStringLiteral("Faixa de tolerância");
    const QFontMetricsF legendFm(small, p.device());
    double widest = c.band ? legendFm.horizontalAdvance(bandLabel) : 0;
    for (const QString &label : c.seriesLabels)
        widest = std::max(widest, legendFm.horizontalAdvance(label));
    const double legendW = std::max(70 * k, widest + 14 * k);
    // The margins add up to the full width: in an area 400 points wide with a legend of 70, the
    // plot runs from 34 to 322, the legend starts 8 further at 330 and ends at 400.
    const QRectF plot(r.left() + 34 * k, r.top() + 4 * k, r.width() - legendW - 42 * k, r.height() - 28 * k);
    double top = 0;
    for (const auto &s : c.values)
        for (double v : s)
            top = std::max(top, v);
    for (double v : c.high)
        top = std::max(top, v);
    // With nothing above zero the axis still needs a height, as the logarithm and the divisions
    // below cannot work with 0.
    if (top <= 0)
        top = 1;
    // a round step for the axis
    const double raw = top / 5;
    // For a highest value of 230, raw is 46 and mag 10, so step becomes 50 and top 250.
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    const double step = std::ceil(raw / mag) * mag;
    top = step * std::ceil(top / step);
    // The clamp keeps bars inside the plot; a negative value ends on the base line.
    const auto yOf = [&](double v) { return plot.bottom() - plot.height() * std::clamp(v / top, 0.0, 1.0); };
    p.setFont(small);
    // The half step of slack keeps the top line from being lost to rounding in the repeated
    // addition.
    for (double v = 0; v <= top + step / 2; v += step) {
        const double y = yOf(v);
        p.setPen(QPen(QColor(0xdd, 0xdd, 0xdd), 0.3 * k));
        p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        p.setPen(QPen(Qt::black, 0.5 * k));
        p.drawText(QRectF(r.left(), y - 5 * k, 31 * k, 10 * k), Qt::AlignRight | Qt::AlignVCenter,
                   QLocale().toString(v, 'f', step < 1 ? 2 : 0));
    }
    const int n = int(c.categories.size());
    const double slot = plot.width() / std::max(1, n);
    const int series = int(c.values.size());
    // The bars share the middle 70% of a slot: with a slot of 100 and two series they cover 15 to
    // 50 and 50 to 85. The band covers 8 to 92 and is painted first, so it shows behind and beside
    // them.
    const double barW = slot * 0.7 / std::max(1, series);
    for (int i = 0; i < n; ++i) {
        const double x0 = plot.left() + i * slot;
        if (c.band && size_t(i) < c.low.size()) {
            const QRectF band(QPointF(x0 + slot * 0.08, yOf(c.high[size_t(i)])),
                              QPointF(x0 + slot * 0.92, yOf(c.low[size_t(i)])));
            p.fillRect(band, QColor(0xc8, 0xe6, 0xc9));
        }
        for (int s = 0; s < series; ++s) {
            const double v = c.values[size_t(s)][size_t(i)];
            const QRectF bar(QPointF(x0 + slot * 0.15 + s * barW, yOf(v)),
                             QPointF(x0 + slot * 0.15 + (s + 1) * barW, plot.bottom()));
            p.fillRect(bar, kSeries[s % 4]);
        }
        const QFontMetricsF fm(small, p.device());
        p.drawText(QRectF(x0, plot.bottom() + 2 * k, slot, 10 * k), Qt::AlignHCenter | Qt::AlignTop,
                   fm.elidedText(c.categories[i], Qt::ElideRight, slot));
    }
    p.setPen(QPen(Qt::black, 0.6 * k));
    p.drawLine(plot.bottomLeft(), plot.bottomRight());
    p.drawLine(plot.bottomLeft(), plot.topLeft());
    // legend
    double ly = plot.top();
    const double lx = plot.right() + 8 * k;
    // Each call moves ly down by 11 points, so the entries appear in the order of the calls.
    const auto legend = [&](const QColor &color, const QString &text) {
        p.fillRect(QRectF(lx, ly + 1 * k, 8 * k, 7 * k), color);
        p.drawText(QRectF(lx + 11 * k, ly, legendW - 12 * k, 9 * k), Qt::AlignLeft | Qt::AlignVCenter, text);
        ly += 11 * k;
    };
    for (int s = 0; s < series; ++s)
        legend(kSeries[s % 4], c.seriesLabels.value(s));
    if (c.band)
        legend(QColor(0xc8, 0xe6, 0xc9), bandLabel);
    p.restore();
}

} // namespace

void paintReportPage(QPainter &p, const LayoutPage &page)
{
    // layout points to device pixels
    const double k = p.device()->logicalDpiX() / 72.0;
    const auto dev = [k](const QRectF &r) { return QRectF(r.x() * k, r.y() * k, r.width() * k, r.height() * k); };
    p.setRenderHint(QPainter::Antialiasing, false);
    // Items are painted in list order, so a fill must come before the text that stands on it.
    for (const LayoutItem &item : page.items) {
        switch (item.kind) {
        case LayoutItem::Kind::Text: {
            const QFont font = reportFont(item.size, item.bold, item.italic);
            p.setFont(font);
            p.setPen(Qt::black);
            const QRectF r = dev(item.rect);
            const QFontMetricsF fm(font, p.device());
            p.drawText(r, alignment(item.align), fm.elidedText(item.text, Qt::ElideRight, r.width()));
            break;
        }
        case LayoutItem::Kind::Line:
            p.setPen(QPen(Qt::black, 0.5 * k));
            p.drawLine(dev(item.rect).topLeft(), dev(item.rect).topRight());
            break;
        case LayoutItem::Kind::Fill: p.fillRect(dev(item.rect), QColor(0xe8, 0xe8, 0xe8)); break;
        case LayoutItem::Kind::Chart:
            if (item.chart >= 0 && size_t(item.chart) < page.charts.size())
                paintChart(p, dev(item.rect), page.charts[size_t(item.chart)], k);
            break;
        }
    }
}

// Each layouter is built on the same cursor factory. The counting one is destroyed before the
// painting one is made, and its total is handed on through setTotalPages(). False means that the
// progress callback stopped the run.
bool renderReport(QPagedPaintDevice &device, const report::ReportDefinition &def, const report::ReportParams &params,
                  const report::RunContext &context, const report::CursorFactory &cursors,
                  const RenderProgress &progress)
{
    int total = 0;
    {
        report::ReportLayouter counter(def, params, context, cursors);
        total = counter.countPages();
    }
    // Stopping here leaves the device untouched, as no painter has begun on it yet.
    if (progress && !progress(0, total))
        return false;
    report::ReportLayouter layouter(def, params, context, cursors);
    layouter.setTotalPages(total);
    const QSizeF size = layouter.pageSize();
    // Set before the painter begins, so that it holds for the first page. The zero margins match
    // layout positions counted from the corner of the paper.
    device.setPageLayout(QPageLayout(QPageSize(QPageSize::A4),
                                     def.landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                                     QMarginsF(0, 0, 0, 0)));
    (void)size;
    QPainter painter;
    if (!painter.begin(&device))
        throw report::ReportError(
            QStringLiteral("Não foi possível iniciar a impressão do relatório %1.").arg(def.fileName));
    report::LayoutPage page;
    int done = 0;
    while (layouter.nextPage(page)) {
        // begin() already opens the first page, so a report of three pages calls newPage() twice
        // and ends without a blank sheet.
        if (done > 0)
            device.newPage();
        paintReportPage(painter, page);
        ++done;
        if (progress && !progress(done, total)) {
            painter.end();
            return false;
        }
    }
    painter.end();
    return true;
}

bool writeReportPdf(const QString &path, const report::ReportDefinition &def, const report::ReportParams &params,
                    const report::RunContext &context, const report::CursorFactory &cursors,
                    const RenderProgress &progress)
{
    bool ok = false;
    {
        // The inner block closes the writer before a cancelled run's file is removed below.
        QPdfWriter pdf(path);
        pdf.setCreator(QStringLiteral("planning-host"));
        pdf.setTitle(context.title);
        pdf.setResolution(300);
        try {
            ok = renderReport(pdf, def, params, context, cursors, progress);
        } catch (...) {
            QFile::remove(path);
            throw;
        }
    }
    if (!ok)
        QFile::remove(path);
    return ok;
}

} // namespace host
