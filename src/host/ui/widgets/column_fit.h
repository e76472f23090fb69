#pragma once
// Column widths that stay readable whatever the font. The screens' pixel widths were laid out
// for an 8-point face whose average character is 5 pixels wide; on a wider font they grow in
// proportion, so the texts they were made for still fit. A title never ends up cut, and a cell
// whose text is cut shows the whole of it in its tooltip.

#include <QString>
#include <QStringList>

class QAbstractItemView;
class QModelIndex;
class QTableView;
class QWidget;

namespace host {

// designPixels scaled to the view's font; never below designPixels.
int scaledWidth(const QWidget *view, int designPixels);
// A column for chars characters (digits or capitals) of the view's font, its cell margins included.
int charsWidth(const QWidget *view, int chars);
// A column for the widest of texts in the view's font, its cell margins included.
int textWidth(const QWidget *view, const QStringList &texts);
// Room a check box takes in a cell, before its text.
int checkBoxRoom(const QWidget *view);
// Widens each shown column whose title does not fit.
void fitTitles(QTableView *view);
// The whole text of a cell whose text is cut in the view, else empty.
QString clippedText(const QAbstractItemView *view, const QModelIndex &index);
// Tooltips of the view's cells: the whole text of a cut cell, none for the others.
void showClippedTextInToolTip(QAbstractItemView *view);

} // namespace host
