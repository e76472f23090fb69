// The widget-facing members of the shared Services context. The context itself lives in the
// core library; only these four need the widget classes.
#include "host/context/services.h"

#include <QMdiArea>
#include <QWidget>

namespace host {

QWidget *Services::mainForm() const { return qobject_cast<QWidget *>(m_mainForm.data()); }
void Services::setMainForm(QWidget *w) { m_mainForm = w; }
QMdiArea *Services::mdiArea() const { return qobject_cast<QMdiArea *>(m_mdiArea.data()); }
void Services::setMdiArea(QMdiArea *area) { m_mdiArea = area; }

} // namespace host
