/*
 * Works out column widths from font metrics and shows cut texts in tooltips. The width functions
 * share cellMargins, which includes a little slack; clippedText measures a cell without that
 * slack, so a text counts as cut only when it really overflows.
 */
#include "column_fit.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QHelpEvent>
#include <QStyle>
#include <QTableView>
#include <QToolTip>

#include <cmath>

namespace host {

namespace {

constexpr double DesignAverageCharWidth = 5.0;

// Left and right text margins of a cell, as the item delegate lays them out.
int cellMargins(const QWidget *view)
{
    // With a style margin of 2 this gives 2 * 3 + 2 = 8 pixels, the last 2 being slack.
    return 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1) + 2;
}

// Watches the viewport, where the view's tooltip events arrive.
class ClippedToolTip : public QObject {
public:
    explicit ClippedToolTip(QAbstractItemView *view) : QObject(view), m_view(view)
    {
        view->viewport()->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::ToolTip || watched != m_view->viewport())
            return false;
        const auto *help = static_cast<QHelpEvent *>(event);
        const QString text = clippedText(m_view, m_view->indexAt(help->pos()));
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, m_view->viewport(),
                               m_view->visualRect(m_view->indexAt(help->pos())));
        // True even when no text is cut, so that the view does not go on to show a tooltip of its
        // own.
        return true;
    }

private:
    QAbstractItemView *m_view;
};

} // namespace

int scaledWidth(const QWidget *view, int designPixels)
{
    const double scale = QFontMetricsF(view->font()).averageCharWidth() / DesignAverageCharWidth;
    // At an average width of 7.5 the scale is 1.5 and 100 pixels become 150; at 4 the scale is 0.8
    // and the 100 stay.
    return qMax(designPixels, int(std::ceil(designPixels * scale)));
}

int charsWidth(const QWidget *view, int chars)
{
    // codes are digits or capitals, the wider of the two
    const QFontMetricsF fm(view->font());
    const double capital = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ")) / 26;
    const double digit = fm.horizontalAdvance(QLatin1Char('0'));
    // A width of zero or less counts as one character, so the column never shrinks to its margins.
    return int(std::ceil(qMax(1, chars) * qMax(capital, digit))) + cellMargins(view);
}

int textWidth(const QWidget *view, const QStringList &texts)
{
    const QFontMetricsF fm(view->font());
    double widest = 0;
    for (const QString &text : texts)
        widest = qMax(widest, fm.horizontalAdvance(text));
    // An empty list leaves just the margins.
    return int(std::ceil(widest)) + cellMargins(view);
}

int checkBoxRoom(const QWidget *view)
{
    return view->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, view) + cellMargins(view);
}

void fitTitles(QTableView *view)
{
    QHeaderView *header = view->horizontalHeader();
    const QAbstractItemModel *model = view->model();
    if (!model)
        return;
    for (int c = 0; c < model->columnCount(); ++c) {
        if (view->isColumnHidden(c))
            continue;
        // the section's size hint holds its title in its font, with the margins
        const int need = header->sectionSizeHint(c);
        // Columns are only ever widened, so this belongs after the other widths have been set.
        if (view->columnWidth(c) < need)
            view->setColumnWidth(c, need);
    }
}

QString clippedText(const QAbstractItemView *view, const QModelIndex &index)
{
    if (!index.isValid())
        return {};
    const QString text = index.data(Qt::DisplayRole).toString();
    if (text.isEmpty())
        return {};
    QFont font = view->font();
    if (const QVariant f = index.data(Qt::FontRole); f.isValid())
        font = f.value<QFont>();
    // the item delegate's own text margins (the visual rect has no grid line), without the
    // slack that the widths above add
    const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    int room = view->visualRect(index).width() - 2 * margin;
    if (index.flags() & Qt::ItemIsUserCheckable)
        room -= checkBoxRoom(view);
    // A text exactly as wide as the room still fits.
    return QFontMetricsF(font).horizontalAdvance(text) > room ? text : QString();
}

// The view owns the filter as its child and deletes it.
void showClippedTextInToolTip(QAbstractItemView *view) { new ClippedToolTip(view); }

} // namespace host
