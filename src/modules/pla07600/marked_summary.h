#pragma once
// The line under the approval grid that says what stands in the way of the marked menus:
// counts kept up to date one row at a time, so that marking stays as cheap as before.

#include <QDate>
#include <QString>
#include <QWidget>

#include <vector>

namespace pla07600 {

// Whether a fact about a row is known yet (the cost check and the restriction judgement come
// from the server, the other facts with the row).
enum class Known : quint8 { Unknown, No, Yes };

struct SummaryRow {
    bool marked = false;
    bool approvedHQ = false; // DTAPROCARDMATR filled
    bool pastLimit = false;  // today later than DTLIMAPROVFILI, or no limit
    bool dueSoon = false;    // still open, limit within the next days
    Known outside = Known::Unknown;
    Known restricted = Known::Unknown; // Known::No for branches that do not restrict
};

struct SummaryCounts {
    int marked = 0;
    int approvedHQ = 0;
    int pastLimit = 0;
    int outside = 0;
    int outsideUnknown = 0;
    int restricted = 0;
    int restrictedUnknown = 0;
    int dueSoon = 0; // of every row, marked or not
};

class MarkedSummary {
public:
    static constexpr int DueDays = 3;

    // The facts that come with the row; dueSoon: not approved by either side and the limit
    // between today and DueDays days on.
    static SummaryRow rowFacts(bool marked, bool approvedHQ, bool approvedBranch, bool restricts, const QDate &limit,
                               const QDate &today);

    void reset(std::vector<SummaryRow> rows);
    void clear() { reset({}); }
    int size() const { return int(m_rows.size()); }
    const SummaryRow &row(int i) const { return m_rows[size_t(i)]; }

    void setMarked(int row, bool marked);
    void setOutside(int row, Known outside);
    void setRestricted(int row, Known restricted);
    // No cost calculation is loaded: the outside column reads "não calculado".
    void setCalculated(bool calculated) { m_calculated = calculated; }

    const SummaryCounts &counts() const { return m_counts; }
    QString text() const;

private:
    void count(const SummaryRow &r, int sign);
    template <typename Change>
    void change(int row, Change &&apply);

    std::vector<SummaryRow> m_rows;
    SummaryCounts m_counts;
    bool m_calculated = false;
};

// The summary's line, wrapped to the screen's width: a new text of the same height only
// repaints the line, where a QLabel would measure and
// lay itself out again on every mark (most of a mark's cost with 5,000 rows loaded).
class SummaryLine : public QWidget {
public:
    explicit SummaryLine(QWidget *parent = nullptr);
    const QString &text() const { return m_text; }
    void setText(const QString &text);
    // The line wraps rather than being cut.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    QString m_text;
};

} // namespace pla07600
