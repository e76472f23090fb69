/*
 * Lets the operator tick any number of rows and turns the ticks into a key list. Three models are
 * stacked: the data set's table, CheckedModel, which adds the boxes and holds the marks, and the
 * filter proxy that the view shows. CheckedModel keeps the row numbers of the data set, so a
 * record index serves for the marks and for m_keys alike, while a view row must first go through
 * the proxy's mapToSource(). Filtering therefore hides rows without losing their marks, and list()
 * and checkedCount() count hidden rows too.
 */
#include "pick_many_dialog.h"

#include "host/ui/widgets/column_fit.h"
#include "host/data/data_set_table_model.h"
#include "host/ui/widgets/pick_filter.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>

namespace host {

// The data set's columns with a check box in the first one; the marks are the dialog's own
// and never touch the data set.
class PickManyDialog::CheckedModel : public QIdentityProxyModel {
public:
    // boxOnly: the first column is the data set's own mark, shown as the box alone
    CheckedModel(DataSetTableModel *rows, std::vector<bool> checked, bool boxOnly, QObject *parent)
        : QIdentityProxyModel(parent),
          m_checked(std::move(checked)),
          m_boxOnly(boxOnly)
    {
        setSourceModel(rows);
    }

    // Rows out of range, such as the -1 of an invalid index, read as unchecked.
    bool isChecked(int row) const { return row >= 0 && row < int(m_checked.size()) && m_checked[row]; }
    int rows() const { return int(m_checked.size()); }

    void setChecked(int row, bool on)
    {
        // Setting a mark to the value it already has does nothing, so marking all signals only the
        // rows that really change.
        if (row < 0 || row >= int(m_checked.size()) || m_checked[row] == on)
            return;
        m_checked[row] = on;
        const QModelIndex i = index(row, 0);
        // The views learn of a new mark only through this signal; without it a box ticked from the
        // keyboard or the buttons would keep its old look.
        Q_EMIT dataChanged(i, i, {Qt::CheckStateRole});
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role == Qt::CheckStateRole && index.column() == 0)
            return isChecked(index.row()) ? Qt::Checked : Qt::Unchecked;
        // Both text roles are blanked, so the mark field's own value does not stand beside the
        // box.
        if (m_boxOnly && index.column() == 0 && (role == Qt::DisplayRole || role == Qt::EditRole))
            return {};
        return QIdentityProxyModel::data(index, role);
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (m_boxOnly && section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole)
            return QString();
        return QIdentityProxyModel::headerData(section, orientation, role);
    }

    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        if (role != Qt::CheckStateRole || index.column() != 0)
            return false;
        // Only Qt::Checked ticks the row; any other value, including a partial check, clears it.
        setChecked(index.row(), value.toInt() == Qt::Checked);
        return true;
    }

    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        // No cell opens an editor, which would write to the data set; the box in column 0 is the
        // only thing that can be changed.
        Qt::ItemFlags f = QIdentityProxyModel::flags(index) & ~Qt::ItemIsEditable;
        if (index.column() == 0)
            f |= Qt::ItemIsUserCheckable;
        return f;
    }

private:
    std::vector<bool> m_checked;
    bool m_boxOnly;
};

namespace {

// The mark column of a data set that carries its own (IDMARCADO) would only repeat the boxes.
bool isMarkField(const Field *f)
{
    return f && f->name().compare(QLatin1String("IDMARCADO"), Qt::CaseInsensitive) == 0;
}

} // namespace

// Empty parts are dropped, so the outer separators yield no keys: "_12_7_" gives "12" and "7", and
// an empty string gives none.
QStringList PickManyDialog::keysOf(const QString &list) { return list.split(QLatin1Char('_'), Qt::SkipEmptyParts); }

QString PickManyDialog::listOf(const QStringList &keys)
{
    // Without this case an empty selection would come out as "__". The keys "12" and "7" give
    // "_12_7_". A key that itself holds an underscore would be split in two by keysOf().
    if (keys.isEmpty())
        return {};
    return QLatin1Char('_') + keys.join(QLatin1Char('_')) + QLatin1Char('_');
}

PickManyDialog::PickManyDialog(DataSource *source, const QString &keyField, const QString &title, const QString &list,
                               QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("pickMany"));
    setWindowTitle(title);
    auto *rows = new DataSetTableModel(source, this);
    DataSet *ds = source ? source->dataSet() : nullptr;
    const Field *key = ds ? ds->fieldByName(keyField) : nullptr; // throws for a wrong key field

    const QStringList wanted = keysOf(list);
    // A set, since each row of the data set is looked up in it once.
    const QSet<QString> wantedSet(wanted.cbegin(), wanted.cend());
    std::vector<bool> checked(std::size_t(rows->rowCount()), false);
    for (int r = 0; r < rows->rowCount(); ++r)
        checked[std::size_t(r)] = wantedSet.contains(ds->valueAt(r, *key).toText());
    const bool boxOnly = rows->columnCount() > 0 && isMarkField(rows->fieldAt(0));
    m_checked = new CheckedModel(rows, std::move(checked), boxOnly, this);

    m_proxy = makeRowFilter(m_checked, this);
    m_filter = makeFilterEdit(this);
    // Connected before the slot below that picks a current row: Qt calls slots in the order of
    // connection, so that slot already sees the rows of the new filter.
    connect(m_filter, &QLineEdit::textChanged, m_proxy, &QSortFilterProxyModel::setFilterFixedString);

    m_view = makePickView(m_proxy, title, this);
    // a row stays current while the list shows any, so that Tab and Space tick one after the
    // filter has been typed (a filter that matched nothing clears the current row)
    connect(m_filter, &QLineEdit::textChanged, this, [this] {
        if (!m_view->currentIndex().isValid() && m_proxy->rowCount() > 0)
            m_view->setCurrentIndex(m_proxy->index(0, 0));
    });
    for (int c = 0; c < rows->columnCount(); ++c) {
        const Field *f = rows->fieldAt(c);
        // the first column carries the boxes, so it stays even when it is the mark field
        if (c > 0 && isMarkField(f))
            m_view->hideColumn(c);
        // Room for the box is added to the first column on top of its text width. A text asking
        // for 500 pixels gets 400 plus the box there, and 400 in a later column; a mark field in
        // front gets the box alone.
        const int box = c == 0 ? checkBoxRoom(m_view) : 0;
        m_view->setColumnWidth(c, c == 0 && boxOnly ? box : box + qMin(charsWidth(m_view, f->displayWidth()), 400));
    }
    fitTitles(m_view);
    showClippedTextInToolTip(m_view);
    // Brings the view's keys to eventFilter(), where Space ticks the row whichever column is
    // current, not just the one with the boxes.
    m_view->installEventFilter(this);

    auto *all = new QPushButton(QStringLiteral("Marcar todos"), this);
    all->setObjectName(QStringLiteral("checkAll"));
    auto *none = new QPushButton(QStringLiteral("Desmarcar todos"), this);
    none->setObjectName(QStringLiteral("checkNone"));
    connect(all, &QPushButton::clicked, this, [this] { setAllChecked(true); });
    connect(none, &QPushButton::clicked, this, [this] { setAllChecked(false); });

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancelar"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *marks = new QHBoxLayout;
    marks->addWidget(all);
    marks->addWidget(none);
    marks->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_filter);
    layout->addWidget(m_view);
    layout->addLayout(marks);
    layout->addWidget(buttons);
    resize(560, 380);
    if (m_proxy->rowCount() > 0)
        m_view->setCurrentIndex(m_proxy->index(0, 0));
    m_filter->setFocus();

    // keys are read again at list(), from the rows the dialog was built on
    m_keys.reserve(rows->rowCount());
    for (int r = 0; r < rows->rowCount(); ++r)
        m_keys << ds->valueAt(r, *key).toText();
}

// Walks the records and not the view, so the order is the data set's and checked rows that the
// filter hides are included. With keys 12, 7 and 9 and the last two checked the result is "_7_9_".
// Two checked rows with the same key write it twice.
QString PickManyDialog::list() const
{
    QStringList keys;
    for (int r = 0; r < m_checked->rows(); ++r)
        if (m_checked->isChecked(r))
            keys << m_keys.value(r);
    return listOf(keys);
}

int PickManyDialog::checkedCount() const
{
    int n = 0;
    for (int r = 0; r < m_checked->rows(); ++r)
        n += m_checked->isChecked(r) ? 1 : 0;
    return n;
}

// Goes through the proxy's rows, so marks on rows the filter hides stay as they are. One
// mapToSource() is enough, because the proxy's source is CheckedModel itself.
void PickManyDialog::setAllChecked(bool on)
{
    for (int r = 0; r < m_proxy->rowCount(); ++r)
        m_checked->setChecked(m_proxy->mapToSource(m_proxy->index(r, 0)).row(), on);
}

bool PickManyDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    const QModelIndex current = m_view->currentIndex();
    // In the view Space always ticks the current row. In the filter line it does so only while the
    // line is empty; after the first letter it is an ordinary character, so that texts with spaces
    // can be searched.
    if (key->key() == Qt::Key_Space && (watched == m_view || watched == m_filter) && current.isValid()
        && (watched == m_view || m_filter->text().isEmpty())) {
        const int row = m_proxy->mapToSource(current).row();
        m_checked->setChecked(row, !m_checked->isChecked(row));
        return true;
    }
    // The row count is tested first because qBound() needs an upper limit of at least 0. With no
    // current row current.row() is -1, and either arrow leads to row 0.
    if (watched == m_filter && (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up) && m_proxy->rowCount() > 0) {
        const int next = qBound(0, current.row() + (key->key() == Qt::Key_Down ? 1 : -1), m_proxy->rowCount() - 1);
        m_view->setCurrentIndex(m_proxy->index(next, 0));
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace host
