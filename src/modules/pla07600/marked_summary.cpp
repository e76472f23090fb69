/*
 * Tallies facts about the grid's rows and paints the result as one wrapped line. reset takes the
 * rows and counts them from zero; after that each setter goes through change, which takes one
 * row's share out, alters the row and adds the share again, so the work does not grow with the
 * number of rows. text turns the tallies into a sentence for display, and SummaryLine paints
 * whatever string it is given, asking for a new layout only when the height differs.
 */
#include "marked_summary.h"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

namespace pla07600 {

SummaryRow MarkedSummary::rowFacts(bool marked, bool approvedHQ, bool approvedBranch, bool restricts,
                                   const QDate &limit, const QDate &today)
{
    SummaryRow r;
    r.marked = marked;
    r.approvedHQ = approvedHQ;
    // A row without a valid limit counts as past it, and a limit of today does not. With today on
    // the 10th and DueDays at 3, an open row is past with the 9th, due soon with the 10th to the
    // 13th, and neither with the 14th.
    r.pastLimit = !limit.isValid() || today > limit;
    r.dueSoon = !approvedHQ && !approvedBranch && !r.pastLimit && limit <= today.addDays(DueDays);
    r.restricted = restricts ? Known::Unknown : Known::No;
    return r;
}

void MarkedSummary::reset(std::vector<SummaryRow> rows)
{
    m_rows = std::move(rows);
    m_counts = {};
    for (const SummaryRow &r : m_rows) {
        count(r, 1);
        // Counted here and not in count, because it covers unmarked rows too and marking must not
        // move it.
        m_counts.dueSoon += r.dueSoon;
    }
}

void MarkedSummary::count(const SummaryRow &r, int sign)
{
    if (!r.marked)
        return;
    m_counts.marked += sign;
    m_counts.approvedHQ += sign * r.approvedHQ;
    m_counts.pastLimit += sign * r.pastLimit;
    m_counts.outside += sign * (r.outside == Known::Yes);
    m_counts.outsideUnknown += sign * (r.outside == Known::Unknown);
    m_counts.restricted += sign * (r.restricted == Known::Yes);
    m_counts.restrictedUnknown += sign * (r.restricted == Known::Unknown);
}

template <typename Change>
void MarkedSummary::change(int row, Change &&apply)
{
    if (row < 0 || row >= size())
        return;
    SummaryRow &r = m_rows[size_t(row)];
    // The old share has to go out before apply runs, since count reads the row as it stands.
    // Marking an unmarked row that the head office approved removes nothing, then adds 1 to both
    // marked and approvedHQ.
    count(r, -1);
    apply(r);
    count(r, 1);
}

void MarkedSummary::setMarked(int row, bool marked)
{
    change(row, [marked](SummaryRow &r) { r.marked = marked; });
}

void MarkedSummary::setOutside(int row, Known outside)
{
    change(row, [outside](SummaryRow &r) { r.outside = outside; });
}

void MarkedSummary::setRestricted(int row, Known restricted)
{
    change(row, [restricted](SummaryRow &r) { r.restricted = restricted; });
}

QString MarkedSummary::text() const
{
    const SummaryCounts &c = m_counts;
    QString outside;
    if (!m_calculated)
        outside = QStringLiteral("não calculado");
    else if (c.outsideUnknown > 0)
        outside = QStringLiteral("%1 (%2 não calculado)").arg(c.outside).arg(c.outsideUnknown);
    else
        outside = QString::number(c.outside);
    QString restricted = QString::number(c.restricted);
    if (c.restrictedUnknown > 0)
        restricted += QStringLiteral(" (%1 não verificado)").arg(c.restrictedUnknown);
    return QStringLiteral("Marcados: %1 · aprovados pela matriz: %2 · data limite vencida: %3 · fora da meta: %4"
                          " · restrição contratual: %5 · vencem em até %6 dias: %7")
        .arg(c.marked)
        .arg(c.approvedHQ)
        .arg(c.pastLimit)
        .arg(outside, restricted)
        .arg(DueDays)
        .arg(c.dueSoon);
}

SummaryLine::SummaryLine(QWidget *parent) : QWidget(parent)
{
    // as wide as the screen, as tall as its words need at that width
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // painted whole here, so a new text does not repaint the panel behind it
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void SummaryLine::setText(const QString &text)
{
    if (text == m_text)
        return;
    const int before = heightForWidth(width());
    m_text = text;
    // the layout runs again only when the line needs another height
    if (heightForWidth(width()) != before)
        updateGeometry();
    update();
}

int SummaryLine::heightForWidth(int width) const
{
    // The 4 pixels are the margins of 2 on each side that paintEvent leaves, so measuring and
    // painting wrap at the same width. The font height keeps an empty text one line tall.
    const QRect room(0, 0, qMax(1, width - 4), 1 << 16);
    return qMax(fontMetrics().height(), fontMetrics().boundingRect(room, Qt::TextWordWrap, m_text).height()) + 2;
}

QSize SummaryLine::sizeHint() const { return {0, heightForWidth(width() > 0 ? width() : 640)}; }

void SummaryLine::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // An opaque widget must paint all of its area itself; without this fill the previous text
    // would stay under the new one.
    painter.fillRect(rect(), palette().brush(QPalette::Window));
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect().adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, m_text);
}

bool SummaryLine::event(QEvent *event)
{
    // the whole line, for when the screen's width cuts it
    if (event->type() == QEvent::ToolTip && !m_text.isEmpty()) {
        QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), m_text, this);
        return true;
    }
    return QWidget::event(event);
}

} // namespace pla07600
