#pragma once
// The data grid: a table over a data source, one column per visible field, kept on the data
// set's current row both ways. It tells the screen of a click in a cell or on a title, a
// change of the current column (colExit, then colEnter), the grid getting and losing the
// focus, and keys (the key-down hook may swallow them); a draw hook paints cells itself.
// Editing is switched on and off as a whole (setEditing); read-only fields never edit. Titles
// never sort.

#include "data_grid_delegate.h"

#include <QPointer>
#include <QTableView>

#include <functional>

namespace host {

class DataGridModel;
class DataSource;
class Field;

class DataGrid : public QTableView {
    Q_OBJECT
public:
    // True to swallow the key. A throw is reported and swallows it.
    using KeyDown = std::function<bool(QKeyEvent *)>;

    explicit DataGrid(QWidget *parent = nullptr);

    void setDataSource(DataSource *source);
    DataSource *dataSource() const { return m_source; }
    DataGridModel *gridModel() const { return m_model; }

    Field *selectedField() const; // the field of the current column, null when none
    Field *fieldAt(int column) const;
    int columnOf(const QString &fieldName) const; // -1 when not shown
    // Columns start at their field's display width in characters; pixels are those of the
    // screen's design, scaled to the font (column_fit.h). A title always fits.
    void setColumnWidthOf(const QString &fieldName, int pixels);

    bool editing() const { return m_editing; }
    void setEditing(bool on);

    // The text painted in the grid when its data set is open and has no rows.
    void setEmptyText(const QString &text);
    QString emptyText() const { return m_emptyText; }

    void setOnDrawColumnCell(DataGridDelegate::DrawCell draw) { m_delegate->setDrawCell(std::move(draw)); }
    void setOnKeyDown(KeyDown handler) { m_keyDown = std::move(handler); }

    // Row editing (see DataSetTableModel::setRowEditing): cells set fields, the screen posts.
    void setRowEditing(bool on);
    // Typed characters, in the grid and in its cell editors, pass this filter first: true
    // drops the key. field is the field of the cell being typed in.
    using KeyPress = std::function<bool(QKeyEvent *, Field *field)>;
    void setOnKeyPress(KeyPress handler) { m_keyPress = std::move(handler); }
    // The cell editor of this field carries an ellipsis button that emits editButtonClick.
    void setEditButtonField(const QString &fieldName) { m_editButtonField = fieldName; }
    // Hands the text of an open cell editor to the data set and closes the editor.
    void commitEdit();
    // Closes an open cell editor, its text dropped.
    void cancelEdit();
    // The record index of the current row, -1 on a row being inserted or without a row.
    int currentRecord() const;

Q_SIGNALS:
    void cellClick(host::Field *field);
    void titleClick(host::Field *field);
    void colEnter();
    void colExit();
    void enter();
    void exit();
    void editButtonClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void followDataSet();
    void applyFieldWidths();

    static constexpr int MaxFieldColumnWidth = 400;

    QPointer<DataSource> m_source;
    DataGridModel *m_model = nullptr;
    DataGridDelegate *m_delegate;
    KeyDown m_keyDown;
    KeyPress m_keyPress;
    QString m_editButtonField;
    QPointer<QWidget> m_editor;
    QString m_emptyText;
    bool m_editing = false;
    bool m_following = false;
    int m_sizedColumns = 0;
};

} // namespace host
