#pragma once
// Paints the grid's cells: the screen's owner-draw hook first, the standard look for every
// cell the hook leaves alone.

#include <QStyledItemDelegate>

#include <functional>

namespace host {

class Field;

class DataGridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // Returns true when it painted the cell itself. record is the data set's record index.
    using DrawCell = std::function<bool(QPainter *, const QStyleOptionViewItem &, Field *field, int record)>;
    using FieldAt = std::function<Field *(int column)>;

    DataGridDelegate(FieldAt fieldAt, QObject *parent);
    void setDrawCell(DrawCell draw) { m_draw = std::move(draw); }
    // Runs on every cell editor the delegate makes, with the field it edits.
    using EditorMade = std::function<void(QWidget *editor, Field *field)>;
    void setEditorMade(EditorMade hook) { m_editorMade = std::move(hook); }

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    FieldAt m_fieldAt;
    DrawCell m_draw;
    EditorMade m_editorMade;
};

} // namespace host
