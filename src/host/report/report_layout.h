#pragma once
// The layout of a report on pages, one page at a time: the page header (title, header lines)
// and footer (run date, operator, page numbers), each section's title, chart, column header,
// group headers and footers, detail rows and totals. Every band is placed whole (no row is
// cut across pages); a page that continues a group repeats its header marked
// "(continuação)" and the column header; a group header never stands alone at a page's foot.
// Geometry is in points (1/72 inch) on A4, so the painter only scales.

#include "report_data.h"

#include <QRectF>
#include <QString>
#include <QStringList>

#include <deque>
#include <memory>
#include <vector>

namespace host::report {

struct ChartData {
    QString title;
    QStringList categories;
    QStringList seriesLabels;
    std::vector<std::vector<double>> values; // [series][category]
    bool band = false;
    std::vector<double> low;
    std::vector<double> high;
};

struct LayoutItem {
    enum class Kind { Text, Line, Fill, Chart };
    Kind kind = Kind::Text;
    QRectF rect;
    QString text;
    Align align = Align::Left;
    double size = 7.5; // points
    bool bold = false;
    bool italic = false;
    int chart = -1; // index in LayoutPage::charts
};

struct LayoutPage {
    int number = 0;
    QSizeF size; // points
    std::vector<LayoutItem> items;
    std::vector<ChartData> charts;
};

class ReportLayouter {
public:
    ReportLayouter(const ReportDefinition &def, const ReportParams &params, RunContext context, CursorFactory cursors);
    ~ReportLayouter();

    // {pages} in the texts; unknown (left out) until set.
    void setTotalPages(int pages) { m_totalPages = pages; }
    // The next page, false when the report is done. Throws ReportError from the queries.
    bool nextPage(LayoutPage &page);
    // Lays every page out without keeping any: the page count.
    int countPages();
    qint64 rowsRead() const { return m_rows; }

    QSizeF pageSize() const;

private:
    struct Block;
    struct Totals;
    bool generate();
    void startSection();
    void readRow();
    void endSection();
    void pushFooter(int level);
    Block columnHeader() const;
    void layoutSection(int section);
    QString lookup(const QString &name, const QString &pattern, const std::vector<QVariant> *row,
                   const Totals *totals) const;
    void beginPage(LayoutPage &page);
    void finishPage(LayoutPage &page);
    void place(LayoutPage &page, const Block &b);

    const ReportDefinition &m_def;
    const ReportParams &m_params;
    RunContext m_context;
    CursorFactory m_cursors;
    int m_totalPages = 0;

    // generation
    int m_section = -1;
    std::unique_ptr<RowCursor> m_cursor;
    std::vector<int> m_columnIndex; // result column of each definition column
    std::vector<int> m_groupIndex;
    std::vector<QVariant> m_row;
    std::vector<QVariant> m_groupKeys;
    std::vector<std::vector<QVariant>> m_groupFirstRow;
    std::vector<Totals> m_totals; // one per group level, then the section
    bool m_sectionRows = false;
    bool m_done = false;
    qint64 m_rows = 0;
    std::deque<Block> m_pending;

    // placement
    int m_page = 0;
    double m_y = 0;
    bool m_body = false;
    std::vector<QString> m_openGroups;
    bool m_tableOpen = false;
    int m_placed = -1;          // section of the last band placed
    std::vector<double> m_colX; // per definition column; width 0 when hidden
    std::vector<double> m_colW;
};

} // namespace host::report
