/*
 * Puts two hooks around the standard item delegate: one may paint a cell in its place, the other
 * sees each new editor. Both get their field through m_fieldAt at the time of the call.
 */
#include "data_grid_delegate.h"

#include <QPainter>

#include <exception>

namespace host {

DataGridDelegate::DataGridDelegate(FieldAt fieldAt, QObject *parent)
    : QStyledItemDelegate(parent),
      m_fieldAt(std::move(fieldAt))
{
}

void DataGridDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (m_draw) {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        bool done = false;
        // Saved and restored around the hook, even when it throws, so that its pen, font or
        // clipping does not leak into the standard painting.
        painter->save();
        try {
            done = m_draw(painter, opt, m_fieldAt(index.column()), index.row());
        } catch (const std::exception &e) {
            // a paint has nobody to report to; the cell falls back to its text
            qWarning("grid cell drawing failed: %s", e.what());
        }
        painter->restore();
        if (done)
            return;
    }
    QStyledItemDelegate::paint(painter, option, index);
}

QWidget *DataGridDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                        const QModelIndex &index) const
{
    QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
    // The standard delegate may make no editor, and then the hook does not run.
    if (editor && m_editorMade)
        m_editorMade(editor, m_fieldAt(index.column()));
    return editor;
}

} // namespace host
