/*
 * Lets the operator choose one row of a data source. The data set's table model sits behind a
 * filter proxy and the view shows the proxy, so the row on screen and the record index differ once
 * the filter drops rows, and chosenRecord() maps back. Typing changes the proxy's filter, while
 * arrows and Enter pressed in the filter line act on the view. OK, double click and Enter all end
 * in acceptIfChosen(), which closes the dialog only when a row is current.
 */
#include "pick_list_dialog.h"

#include "host/ui/widgets/column_fit.h"
#include "host/data/data_set_table_model.h"
#include "host/ui/widgets/pick_filter.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>

namespace host {

PickListDialog::PickListDialog(DataSource *source, const QString &title, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("pickList"));
    setWindowTitle(title);
    m_model = new DataSetTableModel(source, this);
    m_proxy = makeRowFilter(m_model, this);
    m_filter = makeFilterEdit(this);

    m_view = makePickView(m_proxy, title, this);
    // A column is as wide as its field's display width asks, up to 400 pixels, so one long text
    // field can't push the others out of sight.
    for (int c = 0; c < m_model->columnCount(); ++c)
        m_view->setColumnWidth(c, qMin(charsWidth(m_view, m_model->fieldAt(c)->displayWidth()), 400));
    fitTitles(m_view);
    showClippedTextInToolTip(m_view);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancelar"));
    connect(buttons, &QDialogButtonBox::accepted, this, &PickListDialog::acceptIfChosen);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_view, &QTableView::doubleClicked, this, &PickListDialog::acceptIfChosen);

    connect(m_filter, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_proxy->setFilterFixedString(text);
        // A filter that matched nothing leaves no current row; when rows come back the first one
        // is made current, so that Enter has something to pick.
        if (!m_view->currentIndex().isValid() && m_proxy->rowCount() > 0)
            m_view->setCurrentIndex(m_proxy->index(0, 0));
    });

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_filter);
    layout->addWidget(m_view);
    layout->addWidget(buttons);
    resize(520, 360);

    const DataSet *ds = source ? source->dataSet() : nullptr;
    // Opens on the data set's own record. A recNo() of -1 starts at row 0, and a recNo() of 7 with
    // 5 rows in the model is held to row 4 below.
    const int start = ds && ds->recNo() >= 0 ? ds->recNo() : 0;
    if (m_proxy->rowCount() > 0)
        m_view->setCurrentIndex(m_proxy->mapFromSource(m_model->index(qMin(start, m_model->rowCount() - 1), 0)));
    m_filter->setFocus();
}

int PickListDialog::chosenRecord() const
{
    const QModelIndex current = m_view->currentIndex();
    return current.isValid() ? m_proxy->mapToSource(current).row() : -1;
}

void PickListDialog::acceptIfChosen()
{
    if (chosenRecord() >= 0)
        accept();
}

bool PickListDialog::eventFilter(QObject *watched, QEvent *event)
{
    // Arrows in the filter line move through the rows, so the hands stay on the keyboard.
    if (watched == m_filter && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const int row = m_view->currentIndex().row();
        // Without a current row, row is -1: Down then gives 0, and Up gives -2, which is bounded
        // to 0 as well.
        if (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up) {
            const int next = qBound(0, row + (key->key() == Qt::Key_Down ? 1 : -1), m_proxy->rowCount() - 1);
            if (m_proxy->rowCount() > 0)
                m_view->setCurrentIndex(m_proxy->index(next, 0));
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            acceptIfChosen();
            // The key ends here; passed on, it could also press the dialog's default button.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace host
