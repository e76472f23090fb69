/*
 * Lays out a report as pages of positioned items, in two halves joined by the queue m_pending. The
 * reading half opens one section at a time, pulls rows from its cursor and queues finished bands:
 * titles, headers, details, footers. The placing half takes bands from the front of the queue,
 * decides on page breaks and turns them into items. Reading runs a little ahead of placing, so
 * m_section is the section being read while m_placed is the one last drawn. Pages must be asked
 * for in order, since both halves only move forward.
 */
#include "report_layout.h"

#include <QLocale>

#include <cmath>

namespace host::report {

namespace {

// Points per millimetre, about 2.835, so the 10 mm margin is about 28.35 points. The band heights
// below are already in points.
constexpr double kMm = 72.0 / 25.4;
constexpr double kMargin = 10 * kMm;
constexpr double kTitleH = 18;
constexpr double kHeaderLineH = 11;
constexpr double kSectionTitleH = 20;
constexpr double kColumnHeaderH = 13;
constexpr double kGroupH = 15;
constexpr double kDetailH = 11;
constexpr double kFooterH = 14;
constexpr double kPageFooterH = 16;
constexpr double kPad = 2;
constexpr int kMaxChartBars = 40;

// Keys are compared as text, so the number 1 equals the text 1. The null test keeps a null key
// apart from an empty string, while two nulls count as the same group.
bool sameKey(const QVariant &a, const QVariant &b) { return a.isNull() == b.isNull() && a.toString() == b.toString(); }

} // namespace

struct ReportLayouter::Totals {
    qint64 count = 0;
    std::vector<double> sums; // per definition column
};

// One band waiting in m_pending. It carries its own section, level and expanded texts, because
// reading may have moved on to a later row or section by the time it is placed. The level is the
// group depth from 0; a section footer has the number of groups as its level.
struct ReportLayouter::Block {
    enum class Kind { SectionTitle, Chart, ColumnHeader, GroupHeader, Detail, GroupFooter, SectionFooter, Empty };
    Kind kind = Kind::Detail;
    int section = 0;
    int level = 0;
    double height = kDetailH;
    QString text;
    std::vector<QString> cells; // per definition column
    ChartData chart;
};

// The definition and the parameters are kept by reference, so both must outlive the layouter; the
// context and the cursor factory are held as members.
ReportLayouter::ReportLayouter(const ReportDefinition &def, const ReportParams &params, RunContext context,
                               CursorFactory cursors)
    : m_def(def),
      m_params(params),
      m_context(std::move(context)),
      m_cursors(std::move(cursors))
{
}

// Defined here because Block and Totals are complete only in this file, and destroying the
// containers that hold them needs the full types.
ReportLayouter::~ReportLayouter() = default;

QSizeF ReportLayouter::pageSize() const
{
    const QSizeF a4(210 * kMm, 297 * kMm);
    return m_def.landscape ? a4.transposed() : a4;
}

// Resolves one name inside a text. The order decides clashes: built-in names come first, then
// parameters, then the section's columns, then other fields of the result row, so a parameter
// hides a column of the same name. Without totals, count and sum: names fall through to the later
// steps, and without a row no field is looked up. A name nobody knows becomes an empty string.
QString ReportLayouter::lookup(const QString &name, const QString &pattern, const std::vector<QVariant> *row,
                               const Totals *totals) const
{
    if (name == QLatin1String("title"))
        return m_context.title;
    if (name == QLatin1String("page"))
        return QString::number(m_page);
    if (name == QLatin1String("pages"))
        return m_totalPages > 0 ? QString::number(m_totalPages) : QStringLiteral("?");
    if (name == QLatin1String("now"))
        return QLocale().toString(m_context.now, pattern.isEmpty() ? QStringLiteral("dd/MM/yyyy HH:mm") : pattern);
    if (name == QLatin1String("operator"))
        return m_context.operatorText;
    if (name == QLatin1String("count") && totals)
        return QLocale().toString(totals->count);
    const Section *s =
        m_section >= 0 && m_section < int(m_def.sections.size()) ? &m_def.sections[size_t(m_section)] : nullptr;
    // For sum:VALOR the field is VALOR, matched without regard to case. Totals grow only for
    // columns marked as summed, so another column's total stays at 0.
    if (name.startsWith(QLatin1String("sum:")) && totals && s) {
        const QString field = name.mid(4);
        for (size_t c = 0; c < s->columns.size(); ++c)
            if (s->columns[c].field.compare(field, Qt::CaseInsensitive) == 0)
                return displayValue(s->columns[c], totals->sums[c]);
        return {};
    }
    if (const ReportParam *p = m_params.find(name))
        return p->display(pattern);
    if (row && s) {
        for (size_t c = 0; c < s->columns.size(); ++c)
            if (s->columns[c].field.compare(name, Qt::CaseInsensitive) == 0 && m_columnIndex[c] >= 0)
                return pattern.isEmpty() ? displayValue(s->columns[c], (*row)[size_t(m_columnIndex[c])])
                                         : displayRaw((*row)[size_t(m_columnIndex[c])], pattern);
        // This needs the section's cursor still open, which is why footers are queued before
        // endSection() drops it.
        const int i = m_cursor ? m_cursor->indexOf(name) : -1;
        if (i >= 0 && size_t(i) < row->size())
            return displayRaw((*row)[size_t(i)], pattern);
    }
    return {};
}

ReportLayouter::Block ReportLayouter::columnHeader() const
{
    Block b;
    b.kind = Block::Kind::ColumnHeader;
    b.section = m_section;
    b.height = kColumnHeaderH;
    return b;
}

void ReportLayouter::layoutSection(int section)
{
    m_placed = section;
    m_openGroups.clear();
    m_tableOpen = false;
    const Section &s = m_def.sections[size_t(section)];
    const double width = pageSize().width() - 2 * kMargin;
    double total = 0;
    for (const Column &c : s.columns)
        total += c.visible ? c.width * kMm : 0;
    // Columns are only ever shrunk, all by the same factor. Portrait A4 leaves 190 mm between the
    // margins, so columns totalling 250 mm are scaled by 0.76 and one of 50 mm becomes 38 mm. A
    // narrower table keeps its widths.
    const double scale = total > width ? width / total : 1.0;
    m_colX.assign(s.columns.size(), 0);
    m_colW.assign(s.columns.size(), 0);
    double x = kMargin;
    for (size_t c = 0; c < s.columns.size(); ++c) {
        if (!s.columns[c].visible)
            continue;
        m_colX[c] = x;
        m_colW[c] = s.columns[c].width * kMm * scale;
        x += m_colW[c];
    }
}

void ReportLayouter::startSection()
{
    const Section &s = m_def.sections[size_t(m_section)];
    if (!s.title.isEmpty()) {
        Block t;
        t.kind = Block::Kind::SectionTitle;
        t.section = m_section;
        t.height = kSectionTitleH;
        t.text =
            expandText(s.title, [this](const QString &n, const QString &p) { return lookup(n, p, nullptr, nullptr); });
        m_pending.push_back(t);
    }
    if (s.chart.present) {
        // the chart reads its own pass over the rows, kept to its first bars
        Block c;
        c.kind = Block::Kind::Chart;
        c.section = m_section;
        // The extra 8 points are the gap that place() leaves, 4 above and 4 below the chart.
        c.height = s.chart.height * kMm + 8;
        ChartData &d = c.chart;
        d.title = s.chart.title;
        d.band = !s.chart.bandLow.isEmpty();
        for (const ChartSeries &cs : s.chart.series) {
            d.seriesLabels << (cs.label.isEmpty() ? cs.field : cs.label);
            d.values.emplace_back();
        }
        std::unique_ptr<RowCursor> rows = m_cursors(s);
        const int category = rows->indexOf(s.chart.category);
        // The size is tested before next(), so reading stops after 40 categories without fetching
        // another row. A chart that got no rows is not queued at all.
        while (d.categories.size() < kMaxChartBars && rows->next()) {
            d.categories << rows->value(category).toString();
            for (size_t i = 0; i < s.chart.series.size(); ++i)
                d.values[i].push_back(rows->value(rows->indexOf(s.chart.series[i].field)).toDouble());
            if (d.band) {
                d.low.push_back(rows->value(rows->indexOf(s.chart.bandLow)).toDouble());
                d.high.push_back(rows->value(rows->indexOf(s.chart.bandHigh)).toDouble());
            }
        }
        if (!d.categories.isEmpty())
            m_pending.push_back(std::move(c));
    }
    m_cursor = m_cursors(s);
    // Positions are looked up once per section rather than for each row. A negative one means the
    // result lacks that field, and readRow() then uses a null value in its place.
    m_columnIndex.clear();
    for (const Column &c : s.columns)
        m_columnIndex.push_back(m_cursor->indexOf(c.field));
    m_groupIndex.clear();
    for (const Group &g : s.groups)
        m_groupIndex.push_back(m_cursor->indexOf(g.field));
    m_groupKeys.assign(s.groups.size(), QVariant());
    m_groupFirstRow.assign(s.groups.size(), {});
    // One entry per group level plus a last one for the section: two groups give three entries,
    // with index 2 holding the section totals.
    m_totals.assign(s.groups.size() + 1, Totals{0, std::vector<double>(s.columns.size(), 0.0)});
    m_sectionRows = false;
    // With groups, readRow() queues the column header after each run of group headers; without
    // any, this is the only place that does it.
    if (s.groups.empty())
        m_pending.push_back(columnHeader());
}

// Queues the footer of one group level, or of the section when the level equals the number of
// groups. Nothing is queued if there is neither a footer text nor a visible summed column.
void ReportLayouter::pushFooter(int level)
{
    const Section &s = m_def.sections[size_t(m_section)];
    const bool section = level == int(s.groups.size());
    const QString &text = section ? s.footer : s.groups[size_t(level)].footer;
    const Totals &t = m_totals[size_t(level)];
    bool sums = false;
    for (const Column &c : s.columns)
        sums |= c.sum && c.visible;
    if (text.isEmpty() && !sums)
        return;
    Block b;
    b.kind = section ? Block::Kind::SectionFooter : Block::Kind::GroupFooter;
    b.section = m_section;
    b.level = level;
    b.height = kFooterH;
    // A group's texts take fields from the group's first row, since by now the cursor already
    // stands on the row that closed it. The section footer uses the last row read.
    const std::vector<QVariant> *row = section ? &m_row : &m_groupFirstRow[size_t(level)];
    b.text = expandText(text, [&](const QString &n, const QString &p) { return lookup(n, p, row, &t); });
    b.cells.resize(s.columns.size());
    for (size_t c = 0; c < s.columns.size(); ++c)
        if (s.columns[c].sum)
            b.cells[c] = displayValue(s.columns[c], t.sums[c]);
    m_pending.push_back(std::move(b));
}

// Reads the current row and queues what it causes, in this order: footers of the groups it closes,
// headers of the groups it opens, the column header, then the detail line.
void ReportLayouter::readRow()
{
    const Section &s = m_def.sections[size_t(m_section)];
    const int count = int(m_columnIndex.size());
    std::vector<QVariant> row;
    // the whole result row, so that texts can name fields that are not columns
    const int width = m_cursor->columnCount();
    row.reserve(size_t(width));
    for (int i = 0; i < width; ++i)
        row.push_back(m_cursor->value(i));
    const int levels = int(s.groups.size());
    // The outermost level whose key differs; all deeper levels restart with it. With two groups, a
    // new outer key gives 0, so footers 1 and 0 are queued and then headers 0 and 1. A new inner
    // key alone gives 1, and equal keys give 2, which touches no group. The first row of a section
    // always gives 0, opening every group.
    int changed = levels;
    for (int g = 0; g < levels; ++g) {
        const QVariant key = m_groupIndex[size_t(g)] >= 0 ? row[size_t(m_groupIndex[size_t(g)])] : QVariant();
        if (!m_sectionRows || !sameKey(key, m_groupKeys[size_t(g)])) {
            changed = g;
            break;
        }
    }
    // The footers must come before the loop below, which overwrites the first rows and resets the
    // totals they print. The first row has no open group to close.
    if (m_sectionRows)
        for (int g = levels - 1; g >= changed; --g)
            pushFooter(g);
    m_row = row;
    for (int g = changed; g < levels; ++g) {
        m_groupKeys[size_t(g)] = m_groupIndex[size_t(g)] >= 0 ? row[size_t(m_groupIndex[size_t(g)])] : QVariant();
        m_groupFirstRow[size_t(g)] = row;
        m_totals[size_t(g)] = Totals{0, std::vector<double>(s.columns.size(), 0.0)};
        Block h;
        h.kind = Block::Kind::GroupHeader;
        h.section = m_section;
        h.level = g;
        h.height = kGroupH;
        h.text = expandText(s.groups[size_t(g)].header,
                            [&](const QString &n, const QString &p) { return lookup(n, p, &m_row, nullptr); });
        m_pending.push_back(h);
    }
    if (changed < levels)
        m_pending.push_back(columnHeader());
    Block d;
    d.kind = Block::Kind::Detail;
    d.section = m_section;
    d.cells.resize(size_t(count));
    for (int c = 0; c < count; ++c) {
        const Column &col = s.columns[size_t(c)];
        const QVariant v = m_columnIndex[size_t(c)] >= 0 ? row[size_t(m_columnIndex[size_t(c)])] : QVariant();
        if (col.visible)
            d.cells[size_t(c)] = displayValue(col, v);
        // Each row adds to every level at once, so group and section totals need no later roll-up.
        // Hidden columns are summed too, and a null or non-numeric value adds 0.
        if (col.sum)
            for (Totals &t : m_totals)
                t.sums[size_t(c)] += v.toDouble();
    }
    for (Totals &t : m_totals)
        ++t.count;
    m_pending.push_back(std::move(d));
    m_sectionRows = true;
    ++m_rows;
}

void ReportLayouter::endSection()
{
    const Section &s = m_def.sections[size_t(m_section)];
    if (!m_sectionRows) {
        Block e;
        e.kind = Block::Kind::Empty;
        e.section = m_section;
        e.height = kFooterH;
        e.text = s.emptyText;
        m_pending.push_back(e);
    } else {
        for (int g = int(s.groups.size()) - 1; g >= 0; --g)
            pushFooter(g);
        pushFooter(int(s.groups.size()));
    }
    m_cursor.reset();
}

// Does one step of reading: opens a section, reads a row, or closes the section. A step may queue
// several bands or none, so true means only that there may be more to come; false means that all
// sections are finished.
bool ReportLayouter::generate()
{
    if (m_done)
        return false;
    if (!m_cursor) {
        if (++m_section >= int(m_def.sections.size())) {
            m_done = true;
            return false;
        }
        startSection();
        return true;
    }
    if (m_cursor->next())
        readRow();
    else
        endSection();
    return true;
}

void ReportLayouter::beginPage(LayoutPage &page)
{
    // Counted before any text is expanded, so that the page name in the title and header lines
    // gives this page.
    ++m_page;
    page = LayoutPage();
    page.number = m_page;
    page.size = pageSize();
    const double width = page.size.width() - 2 * kMargin;
    m_y = kMargin;
    auto text = [&](const QString &t) {
        return expandText(t, [this](const QString &n, const QString &p) { return lookup(n, p, nullptr, nullptr); });
    };
    LayoutItem title;
    title.rect = QRectF(kMargin, m_y, width, kTitleH);
    title.text = text(m_context.title);
    title.size = 12;
    title.bold = true;
    page.items.push_back(title);
    m_y += kTitleH;
    for (const QString &line : m_def.headerLines) {
        LayoutItem h;
        h.rect = QRectF(kMargin, m_y, width, kHeaderLineH);
        h.text = text(line);
        h.size = 8;
        page.items.push_back(h);
        m_y += kHeaderLineH;
    }
    LayoutItem rule;
    rule.kind = LayoutItem::Kind::Line;
    rule.rect = QRectF(kMargin, m_y + 2, width, 0);
    page.items.push_back(rule);
    m_y += 6;
    m_body = false;
}

// Draws the footer at a fixed distance from the page's lower edge, whatever the body used.
// nextPage() keeps the body clear of it.
void ReportLayouter::finishPage(LayoutPage &page)
{
    const double width = page.size.width() - 2 * kMargin;
    const double y = page.size.height() - kMargin - kPageFooterH;
    LayoutItem rule;
    rule.kind = LayoutItem::Kind::Line;
    rule.rect = QRectF(kMargin, y, width, 0);
    page.items.push_back(rule);
    auto text = [&](const QString &t) {
        return expandText(t, [this](const QString &n, const QString &p) { return lookup(n, p, nullptr, nullptr); });
    };
    LayoutItem left;
    left.rect = QRectF(kMargin, y + 2, width / 2, kPageFooterH - 2);
    left.text = text(m_def.footerLeft);
    left.size = 7;
    page.items.push_back(left);
    LayoutItem right = left;
    right.rect = QRectF(kMargin + width / 2, y + 2, width / 2, kPageFooterH - 2);
    right.text = text(m_def.footerRight);
    right.align = Align::Right;
    page.items.push_back(right);
}

// Turns one band into items at m_y and moves m_y down by the band's height. It does not check for
// room; nextPage() has done so. It also keeps m_openGroups and m_tableOpen up to date, which tell
// the next page what to repeat.
void ReportLayouter::place(LayoutPage &page, const Block &b)
{
    if (b.section != m_placed)
        layoutSection(b.section);
    const Section &s = m_def.sections[size_t(b.section)];
    const double width = page.size.width() - 2 * kMargin;
    auto add = [&](LayoutItem item) { page.items.push_back(std::move(item)); };
    auto textItem = [&](const QRectF &r, const QString &t, double size, bool bold, Align align = Align::Left) {
        LayoutItem i;
        i.rect = r;
        i.text = t;
        i.size = size;
        i.bold = bold;
        i.align = align;
        return i;
    };
    auto line = [&](double y) {
        LayoutItem l;
        l.kind = LayoutItem::Kind::Line;
        l.rect = QRectF(kMargin, y, width, 0);
        add(l);
    };
    // Each group level is indented by 8 points. A section footer is exempt because its level is
    // the group count, which would push it right.
    const double indent = b.kind == Block::Kind::SectionFooter ? 0 : b.level * 8;
    switch (b.kind) {
    case Block::Kind::SectionTitle:
        add(textItem(QRectF(kMargin, m_y + 4, width, b.height - 4), b.text, 10, true));
        break;
    case Block::Kind::Chart: {
        LayoutItem c;
        c.kind = LayoutItem::Kind::Chart;
        c.rect = QRectF(kMargin, m_y + 4, width, b.height - 8);
        // The index is taken before the chart is added, so it points at the entry pushed on the
        // next line.
        c.chart = int(page.charts.size());
        page.charts.push_back(b.chart);
        add(c);
        break;
    }
    case Block::Kind::ColumnHeader: {
        LayoutItem fill;
        fill.kind = LayoutItem::Kind::Fill;
        fill.rect = QRectF(kMargin, m_y, width, b.height);
        add(fill);
        for (size_t c = 0; c < s.columns.size(); ++c)
            if (s.columns[c].visible)
                add(textItem(QRectF(m_colX[c] + kPad, m_y, m_colW[c] - 2 * kPad, b.height), s.columns[c].label, 7.5,
                             true, s.columns[c].align));
        m_tableOpen = true;
        break;
    }
    case Block::Kind::GroupHeader:
        // Closes this level and all deeper ones before opening the new group, so the list's size
        // is level + 1. With two groups open, a header of level 0 leaves just itself.
        m_openGroups.resize(size_t(b.level));
        m_openGroups.push_back(b.text);
        m_tableOpen = false;
        add(textItem(QRectF(kMargin + indent, m_y + 2, width - indent, b.height - 2), b.text, 8.5, true));
        break;
    case Block::Kind::Detail:
        for (size_t c = 0; c < s.columns.size(); ++c)
            if (s.columns[c].visible && !b.cells[c].isEmpty())
                add(textItem(QRectF(m_colX[c] + kPad, m_y, m_colW[c] - 2 * kPad, b.height), b.cells[c], 7.5, false,
                             s.columns[c].align));
        break;
    case Block::Kind::GroupFooter:
    case Block::Kind::SectionFooter: {
        line(m_y + 1);
        // The label may run up to the leftmost total shown, or across the full width when there is
        // none.
        double labelEnd = kMargin + width;
        for (size_t c = 0; c < s.columns.size(); ++c) {
            if (!s.columns[c].visible || b.cells[c].isEmpty())
                continue;
            labelEnd = std::min(labelEnd, m_colX[c]);
            add(textItem(QRectF(m_colX[c] + kPad, m_y + 2, m_colW[c] - 2 * kPad, b.height - 2), b.cells[c], 7.5, true,
                         s.columns[c].align));
        }
        LayoutItem label =
            textItem(QRectF(kMargin + indent, m_y + 2, labelEnd - kMargin - indent, b.height - 2), b.text, 7.5, true);
        label.italic = b.kind == Block::Kind::GroupFooter;
        add(label);
        // A closed group must not be repeated on the next page; the groups around it stay open.
        if (b.kind == Block::Kind::SectionFooter)
            m_openGroups.clear();
        else
            m_openGroups.resize(size_t(b.level));
        m_tableOpen = false;
        break;
    }
    case Block::Kind::Empty:
        add(textItem(QRectF(kMargin, m_y + 2, width, b.height - 2), b.text, 8, false));
        m_tableOpen = false;
        break;
    }
    m_y += b.height;
    m_body = true;
}

bool ReportLayouter::nextPage(LayoutPage &page)
{
    // Tested before reading starts, so even a definition without sections gives one page, with
    // just its header and footer.
    if (m_done && m_pending.empty())
        return false;
    beginPage(page);
    // a page that continues a section repeats its open group headers and its column header
    if (m_placed >= 0) {
        // Copies are needed because placing the repeated headers rewrites both m_openGroups and
        // m_tableOpen.
        const std::vector<QString> open = m_openGroups;
        const bool table = m_tableOpen;
        m_openGroups.clear();
        for (size_t g = 0; g < open.size(); ++g) {
            Block h;
            h.kind = Block::Kind::GroupHeader;
            h.section = m_placed;
            h.level = int(g);
            h.height = kGroupH;
            h.text = open[g] + QStringLiteral(" (continuação)");
            place(page, h);
            // Puts back the plain text, or the suffix would pile up with every further page of the
            // same group.
            m_openGroups.back() = open[g];
        }
        if (table) {
            Block c = columnHeader();
            // columnHeader() uses the section being read, which may already be a later one than
            // the section continued here.
            c.section = m_placed;
            place(page, c);
        }
        // Repeated headers do not count as content. If they did, a band too tall for the space
        // left under them would move to a new page again and again without end.
        m_body = false;
    }
    // On portrait A4 this is about 795.5 points. A group header asks for 15 + 13 + 11 = 39, so it
    // goes to the next page once m_y is past about 756.5.
    const double bottom = page.size.height() - kMargin - kPageFooterH - 2;
    for (;;) {
        // Tops up the queue, so memory stays small however many rows the report has.
        while (m_pending.size() < 3 && generate()) {
        }
        if (m_pending.empty())
            break;
        const Block &b = m_pending.front();
        double need = b.height;
        // a heading keeps its first row with it
        if (b.kind == Block::Kind::SectionTitle || b.kind == Block::Kind::GroupHeader || b.kind == Block::Kind::Chart)
            need += kColumnHeaderH + kDetailH;
        else if (b.kind == Block::Kind::ColumnHeader)
            need += kDetailH;
        // The first band on a page is placed even when it does not fit, which guarantees that each
        // page makes progress.
        if (m_y + need > bottom && m_body)
            break;
        // a repeated column header right before a new one is dropped
        if (b.kind == Block::Kind::ColumnHeader && m_tableOpen && !m_body) {
            m_pending.pop_front();
            continue;
        }
        place(page, b);
        m_pending.pop_front();
    }
    finishPage(page);
    return true;
}

// Uses the layouter up: the queries run to their end and nextPage() returns false afterwards, so
// drawing the pages takes another instance.
int ReportLayouter::countPages()
{
    LayoutPage page;
    int n = 0;
    while (nextPage(page))
        ++n;
    return n;
}

} // namespace host::report
