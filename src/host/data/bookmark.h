#pragma once
// A saved position in a data set. It stays valid while its row exists: deleting the row,
// reloading, emptying or closing the data set invalidates it (DataSet::bookmarkValid).

#include <QtGlobal>

namespace host {

class DataSet;

struct Bookmark {
    const DataSet *owner = nullptr;
    quint64 generation = 0; // the owner's load counter when taken
    qint64 rowId = -1;
    int hint = -1; // the record index when taken; checked first when going back

    bool isNull() const { return owner == nullptr || rowId < 0; }
};

// Goes back to the row that was current when it was made, on every way out of the scope,
// as long as that row still exists and the data set is browsing (a pending edit or insert is
// left alone: moving would post it). restore() does it at once and reports failures.
class BookmarkGuard {
public:
    explicit BookmarkGuard(DataSet &ds);
    ~BookmarkGuard();
    BookmarkGuard(const BookmarkGuard &) = delete;
    BookmarkGuard &operator=(const BookmarkGuard &) = delete;

    const Bookmark &bookmark() const { return m_bookmark; }
    bool restore();                       // false when the row is gone
    void release() { m_released = true; } // keep the position where it is

private:
    DataSet &m_ds;
    Bookmark m_bookmark;
    bool m_released = false;
};

} // namespace host
