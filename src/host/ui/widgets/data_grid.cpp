/*
 * Keeps a table view and a data set on the same row while passing focus, column, click and key
 * events to the screen. setDataSource builds the model and wires both directions: the source's
 * signals lead to followDataSet, and a move in the view reaches the data set through
 * currentChanged. Both paths share m_following, set while one side moves the other so that the
 * change does not echo back. The delegate reports each cell editor it makes, and commitEdit,
 * cancelEdit and eventFilter work on that editor.
 */
#include "data_grid.h"

#include "column_fit.h"
#include "data_grid_model.h"
#include "focus_scope.h"

#include "host/data/data_set.h"
#include "host/data/data_source.h"
#include "host/services/operation.h"

#include <QAction>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>

namespace host {

DataGrid::DataGrid(QWidget *parent) : QTableView(parent)
{
    // The delegate asks for the field when it needs it, so it keeps working after setDataSource
    // replaces the model.
    m_delegate = new DataGridDelegate([this](int column) { return fieldAt(column); }, this);
    setItemDelegate(m_delegate);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setTabKeyNavigation(true);
    setSortingEnabled(false);
    verticalHeader()->hide();
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setHighlightSections(false);
    showClippedTextInToolTip(this);
    setEditing(false);
    m_delegate->setEditorMade([this](QWidget *editor, Field *field) {
        m_editor = editor;
        // The field is kept by name, not by pointer, and eventFilter looks it up afresh in the
        // data set for each key.
        editor->setProperty("planningField", field ? field->name() : QString());
        editor->installEventFilter(this);
        auto *line = qobject_cast<QLineEdit *>(editor);
        if (line && field && !m_editButtonField.isEmpty()
            && field->name().compare(m_editButtonField, Qt::CaseInsensitive) == 0) {
            QAction *more =
                line->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView), QLineEdit::TrailingPosition);
            more->setObjectName(QStringLiteral("editButton"));
            more->setToolTip(QStringLiteral("..."));
            connect(more, &QAction::triggered, this, &DataGrid::editButtonClick);
        }
    });
    // through a scope, so that the grid's own cell editor taking the focus is no exit
    auto *scope = new FocusScope(this);
    connect(scope, &FocusScope::entered, this, &DataGrid::enter);
    connect(scope, &FocusScope::exited, this, &DataGrid::exit);
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) {
        if (Field *f = fieldAt(index.column()))
            Q_EMIT cellClick(f);
    });
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        if (Field *f = fieldAt(section))
            Q_EMIT titleClick(f);
    });
}

void DataGrid::setDataSource(DataSource *source)
{
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    auto *old = m_model;
    m_model = new DataGridModel(source, this);
    setModel(m_model);
    // Deleted only once the view has taken the new model, so the view never holds a dead one.
    delete old;
    if (source)
        connect(source, &DataSource::currentChanged, this, &DataGrid::followDataSet);
    connect(m_model, &QAbstractItemModel::modelReset, this, &DataGrid::followDataSet);
    // fields declared after the source was set (a packet's own) get their widths when they show
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        // A reset that leaves the number of columns unchanged keeps the widths set since, by
        // setColumnWidthOf or by hand.
        if (m_model->columnCount() != m_sizedColumns)
            applyFieldWidths();
    });
    applyFieldWidths();
    // rows coming or going move the view's current index: the data set stays where it is
    // (a row being inserted must not be posted by it) and the view follows it afterwards
    for (auto before : {&QAbstractItemModel::rowsAboutToBeInserted, &QAbstractItemModel::rowsAboutToBeRemoved})
        connect(m_model, before, this, [this] { m_following = true; });
    for (auto after : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(m_model, after, this, [this] {
            // Cleared before the call, since followDataSet does nothing while the flag is set.
            m_following = false;
            followDataSet();
        });
    connect(m_model, &DataSetTableModel::editFailed, this,
            [](const QString &message) { runGuarded([&] { MensErro(message, true); }); });
    followDataSet();
}

Field *DataGrid::fieldAt(int column) const { return m_model ? m_model->fieldAt(column) : nullptr; }

int DataGrid::columnOf(const QString &fieldName) const { return m_model ? m_model->columnOf(fieldName) : -1; }

Field *DataGrid::selectedField() const
{
    const QModelIndex i = currentIndex();
    return fieldAt(i.isValid() ? i.column() : -1);
}

void DataGrid::setColumnWidthOf(const QString &fieldName, int pixels)
{
    // The larger width wins: a scaled 60 under a title needing 75 gives 75. A field without a
    // column is ignored.
    if (const int c = columnOf(fieldName); c >= 0)
        setColumnWidth(c, qMax(scaledWidth(this, pixels), horizontalHeader()->sectionSizeHint(c)));
}

// A field whose display width comes to 900 pixels starts at the cap of 400. Titles are fitted
// last, so a long title can still take a column past the cap.
void DataGrid::applyFieldWidths()
{
    m_sizedColumns = m_model ? m_model->columnCount() : 0;
    for (int c = 0; c < m_sizedColumns; ++c)
        setColumnWidth(c, qMin(charsWidth(this, fieldAt(c)->displayWidth()), MaxFieldColumnWidth));
    fitTitles(this);
}

void DataGrid::setEditing(bool on)
{
    m_editing = on;
    setEditTriggers(on ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                            | QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked
                       : QAbstractItemView::NoEditTriggers);
}

void DataGrid::setRowEditing(bool on)
{
    if (m_model)
        m_model->setRowEditing(on);
}

void DataGrid::commitEdit()
{
    if (state() != QAbstractItemView::EditingState || !m_editor)
        return;
    QWidget *editor = m_editor;
    // The text must reach the model before the editor closes; NoHint then keeps the current cell
    // where it is.
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void DataGrid::cancelEdit()
{
    if (state() != QAbstractItemView::EditingState || !m_editor)
        return;
    closeEditor(m_editor, QAbstractItemDelegate::RevertModelCache);
}

int DataGrid::currentRecord() const
{
    const QModelIndex i = currentIndex();
    return i.isValid() && m_model ? m_model->recordOf(i.row()) : -1;
}

bool DataGrid::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && m_keyPress && watched == m_editor) {
        bool drop = false;
        const QString name = watched->property("planningField").toString();
        DataSet *ds = m_source ? m_source->dataSet() : nullptr;
        Field *f = ds && !name.isEmpty() ? ds->findField(name) : nullptr;
        runGuarded([&] { drop = m_keyPress(static_cast<QKeyEvent *>(event), f); });
        if (drop)
            return true;
    }
    return QTableView::eventFilter(watched, event);
}

// Moves the view to the data set's row, or to the row being inserted under row editing. The view
// stays put when the data set is closed or its row is outside the model.
void DataGrid::followDataSet()
{
    DataSet *ds = m_source ? m_source->dataSet() : nullptr;
    if (!m_model || !ds || m_following)
        return;
    int row = ds->active() ? ds->recNo() : -1;
    if (m_model->rowEditing() && ds->active() && ds->pendingInsertIndex() >= 0)
        row = ds->pendingInsertIndex();
    if (row < 0 || row >= m_model->rowCount())
        return;
    if (currentIndex().row() == row)
        return;
    m_following = true;
    const int column = qMax(0, currentIndex().column());
    // The column is kept within the model: from column 5 it goes to 3 when only four columns are
    // left, and without a current cell it starts at 0.
    setCurrentIndex(m_model->index(row, qMin(column, m_model->columnCount() - 1)));
    m_following = false;
}

void DataGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    DataSet *ds = m_source ? m_source->dataSet() : nullptr;
    const int record = current.isValid() && m_model ? m_model->recordOf(current.row()) : -1;
    // Only a move that did not come from the data set is passed on. A row without a record (-1)
    // leaves the data set where it is.
    if (!m_following && ds && ds->active() && record >= 0 && record != ds->recNo()) {
        m_following = true;
        runGuarded([&] { ds->moveTo(record); });
        m_following = false;
        // a before-scroll handler may have kept the data set where it was
        if (ds->recNo() != record && ds->recNo() >= 0) {
            followDataSet();
            return;
        }
    }
    // Moving up or down within a column sends neither signal. The first cell to become current
    // sends only colEnter, and losing the current cell only colExit.
    if (current.column() != previous.column() || !previous.isValid()) {
        if (previous.isValid())
            Q_EMIT colExit();
        if (current.isValid())
            Q_EMIT colEnter();
    }
}

void DataGrid::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    const bool next = hint == QAbstractItemDelegate::EditNextItem;
    // Only moves to the next or previous cell under row editing take the path below; other
    // closings keep the standard behaviour.
    if (!m_model || !m_model->rowEditing() || (!next && hint != QAbstractItemDelegate::EditPreviousItem)) {
        QTableView::closeEditor(editor, hint);
        return;
    }
    // Tab out of a cell editor: the column-exit handlers run on the move, and when one of
    // them puts the current cell back (a check), the next cell's editor must not open, or the
    // typing would land in a field the operator is not on
    QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
    // Persistent, because handlers run by the move may add or remove rows before the comparison
    // below.
    const QPersistentModelIndex target = moveCursor(next ? MoveNext : MovePrevious, Qt::NoModifier);
    if (!target.isValid())
        return;
    setCurrentIndex(target);
    if (currentIndex() == target && (target.flags() & Qt::ItemIsEditable) && !(editTriggers() & CurrentChanged))
        edit(target);
}

void DataGrid::setEmptyText(const QString &text)
{
    m_emptyText = text;
    viewport()->update();
}

void DataGrid::paintEvent(QPaintEvent *event)
{
    QTableView::paintEvent(event);
    const DataSet *ds = m_source ? m_source->dataSet() : nullptr;
    if (m_emptyText.isEmpty() || !ds || !ds->active() || !ds->isEmpty())
        return;
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.drawText(viewport()->rect().adjusted(8, 8, -8, -8), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                     m_emptyText);
}

// A key passes the character filter, then the key-down hook, then the table, until one takes it.
// Keys without text, such as arrows, skip the filter. A throw in the filter lets the key through,
// while one in the hook swallows it.
void DataGrid::keyPressEvent(QKeyEvent *event)
{
    if (m_keyPress && !event->text().isEmpty()) {
        bool drop = false;
        runGuarded([&] { drop = m_keyPress(event, selectedField()); });
        if (drop) {
            event->accept();
            return;
        }
    }
    if (m_keyDown) {
        bool swallow = true;
        runGuarded([&] { swallow = m_keyDown(event); });
        if (swallow) {
            event->accept();
            return;
        }
    }
    QTableView::keyPressEvent(event);
}

} // namespace host
