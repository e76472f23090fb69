#include "bookmark.h"

#include "data_set.h"

namespace host {

BookmarkGuard::BookmarkGuard(DataSet &ds) : m_ds(ds), m_bookmark(ds.bookmark()) {}

BookmarkGuard::~BookmarkGuard()
{
    if (m_released || m_ds.state() != DataSet::State::Browse)
        return;
    try {
        restore();
    } catch (...) {
        // Leaving a scope (perhaps through another failure) must not throw; the position is
        // simply kept where it is.
    }
}

bool BookmarkGuard::restore()
{
    if (m_bookmark.isNull() || !m_ds.bookmarkValid(m_bookmark))
        return false;
    m_ds.gotoBookmark(m_bookmark);
    return true;
}

} // namespace host
