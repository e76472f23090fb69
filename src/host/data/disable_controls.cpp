/*
 * Ties disableControls() and enableControls() to a scope, early returns and exceptions included.
 */
#include "disable_controls.h"

#include "data_set.h"

namespace host {

DisableControls::DisableControls(DataSet &ds) : m_ds(ds) { m_ds.disableControls(); }

DisableControls::~DisableControls() { m_ds.enableControls(); }

} // namespace host
