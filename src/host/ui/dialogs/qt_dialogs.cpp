/*
 * Runs the host's modal boxes and the busy window, and keeps the two from covering each other.
 * Each modal call puts a WaitAside on the stack before its box opens; that hides a visible busy
 * window and shows it again on return if the wait is still on. m_waitActive records whether a wait
 * is running, apart from whether its window is visible at the moment. The calls with output
 * parameters write them only after the dialog was accepted, so a cancel leaves the caller's values
 * alone.
 */
#include "qt_dialogs.h"

#include "login_prompt.h"
#include "pick_list_dialog.h"
#include "pick_many_dialog.h"
#include "wait_window.h"

#include "host/data/data_source.h"
#include "host/services/messages.h"
#include "host/context/services.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <array>
#include <utility>

namespace host {

namespace {

struct ButtonMap {
    MsgButton ours;
    QMessageBox::StandardButton qt;
    const char *text;
};

// In the order the boxes lay them out; the first one offered is the default.
const std::array<ButtonMap, 7> kButtons{{
    {mbYes, QMessageBox::Yes, "Sim"},
    {mbOK, QMessageBox::Ok, "OK"},
    {mbNo, QMessageBox::No, "Não"},
    {mbCancel, QMessageBox::Cancel, "Cancelar"},
    {mbAbort, QMessageBox::Abort, "Abortar"},
    {mbRetry, QMessageBox::Retry, "Repetir"},
    {mbIgnore, QMessageBox::Ignore, "Ignorar"},
}};

QMessageBox::Icon iconOf(MsgType type)
{
    switch (type) {
    case MsgType::Warning: return QMessageBox::Warning;
    case MsgType::Error: return QMessageBox::Critical;
    case MsgType::Information: return QMessageBox::Information;
    case MsgType::Confirmation: return QMessageBox::Question;
    case MsgType::Custom: return QMessageBox::NoIcon;
    }
    return QMessageBox::NoIcon;
}

// A box must not open under the busy window: the indicator steps aside while it is up.
class WaitAside {
public:
    WaitAside(WaitWindow *w, const bool &active) : m_wait(w), m_active(active)
    {
        // Only the guard that really hid the window remembers it. When one box opens from another,
        // the inner guard finds the window hidden and does nothing, and the outer one brings it
        // back.
        if (m_wait && m_wait->isVisible()) {
            m_wait->hide();
            m_hidden = true;
        }
    }
    ~WaitAside()
    {
        // The flag is read now, through the reference, and not as it was when the box opened: if
        // hideWait() ran meanwhile, the window stays hidden. The QPointer covers a window
        // destroyed in the meantime.
        if (m_hidden && m_wait && m_active)
            m_wait->show();
    }
    WaitAside(const WaitAside &) = delete;
    WaitAside &operator=(const WaitAside &) = delete;

private:
    QPointer<WaitWindow> m_wait;
    // A reference, so the QtDialogs it belongs to must outlive the guard.
    const bool &m_active;
    bool m_hidden = false;
};

} // namespace

QtDialogs::QtDialogs(QWidget *mainForm) : m_mainForm(mainForm) {}

// The window may already have gone with its parent form; the QPointer is then null and the delete
// does nothing.
QtDialogs::~QtDialogs() { delete m_wait.data(); }

QString QtDialogs::noRowsText() { return QStringLiteral("Não há registros."); }

QWidget *QtDialogs::dialogParent() const
{
    // An open modal dialog comes first, since a new box has to stand above it to be reachable.
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal;
    // The busy window is passed over as a parent, because it is hidden while a box is up.
    if (QWidget *active = QApplication::activeWindow(); active && active != m_wait.data())
        return active;
    if (m_mainForm)
        return m_mainForm;
    if (const Services *s = Services::current())
        return s->mainForm();
    return nullptr;
}

MsgButton QtDialogs::message(MsgType type, const QString &title, const QString &text, MsgButtons buttons)
{
    if (buttons == mbNone)
        buttons = mbOK;
    WaitAside aside(m_wait, m_waitActive);
    QMessageBox box(iconOf(type), title.isEmpty() ? dialogTitle(type) : title, text, QMessageBox::NoButton,
                    dialogParent());
    box.setObjectName(QStringLiteral("messageBox"));
    QAbstractButton *escape = nullptr;
    for (const ButtonMap &b : kButtons) {
        if (!(buttons & b.ours))
            continue;
        QPushButton *button = box.addButton(b.qt);
        button->setText(QString::fromUtf8(b.text));
        // kButtons sets the order, not the caller's flags: for Yes, No and Cancel the first added
        // is "Sim", which becomes the default.
        if (!box.defaultButton())
            box.setDefaultButton(button);
        // Escape and the close box answer Cancel when it is offered, and No only when Cancel is
        // not. For Yes, No and Cancel that is "Cancelar"; for Yes and No it is "Não".
        if (b.ours == mbCancel || (b.ours == mbNo && !(buttons & mbCancel)))
            escape = button;
    }
    // A lone button also takes Escape, so a plain notice can be dismissed from the keyboard. For
    // other sets without Cancel or No the choice is left to Qt.
    if (!escape && box.buttons().size() == 1)
        escape = box.buttons().constFirst();
    if (escape)
        box.setEscapeButton(escape);
    box.exec();
    const QMessageBox::StandardButton pressed = box.standardButton(box.clickedButton());
    for (const ButtonMap &b : kButtons)
        if (b.qt == pressed)
            return b.ours;
    return mbNone;
}

int QtDialogs::alert(const QString &text, MsgType type, const QStringList &captions)
{
    WaitAside aside(m_wait, m_waitActive);
    QMessageBox box(iconOf(type), dialogTitle(type), text, QMessageBox::NoButton, dialogParent());
    box.setObjectName(QStringLiteral("alertBox"));
    const QStringList shown = captions.isEmpty() ? QStringList{QStringLiteral("OK")} : captions;
    QList<QAbstractButton *> buttons;
    // These buttons have no standard code, so the answer is found by position in this list.
    for (const QString &caption : shown)
        buttons << box.addButton(caption, QMessageBox::ActionRole);
    box.setDefaultButton(qobject_cast<QPushButton *>(buttons.constFirst()));
    // Closing the box is taken as the last choice, which is where a cancel stands.
    box.setEscapeButton(buttons.constLast());
    box.exec();
    const int i = int(buttons.indexOf(box.clickedButton()));
    // Answers count from 10 in the order of the captions: with three captions the second gives 11.
    // If the clicked button isn't in the list, the last one counts, here 12.
    return 10 + (i >= 0 ? i : int(buttons.size()) - 1);
}

void QtDialogs::showWait(int, const QString &text)
{
    // Made at the first wait, and again if the earlier window was destroyed along with its parent.
    if (!m_wait)
        m_wait = new WaitWindow(m_mainForm ? m_mainForm.data()
                                           : (Services::current() ? Services::current()->mainForm() : nullptr));
    // Set before start(), which runs the event loop: code called from there already finds the wait
    // on.
    m_waitActive = true;
    m_wait->start(text);
}

void QtDialogs::hideWait()
{
    // Cleared even when the window is hidden behind a box, so that the box's guard does not show
    // it again.
    m_waitActive = false;
    if (m_wait)
        m_wait->stop();
}

bool QtDialogs::waitShown() const { return m_waitActive; }

bool QtDialogs::pick(DataSource *source, const QString &title, const QString &emptyText)
{
    DataSet *ds = source ? source->dataSet() : nullptr;
    // Handled before the guard below is made, as message() sets the busy window aside itself.
    if (!ds || !ds->active() || ds->isEmpty()) {
        message(MsgType::Information, dialogTitle(MsgType::Information), emptyText.isEmpty() ? noRowsText() : emptyText,
                mbOK);
        return false;
    }
    WaitAside aside(m_wait, m_waitActive);
    PickListDialog dlg(source, title, dialogParent());
    if (dlg.exec() != QDialog::Accepted || dlg.chosenRecord() < 0)
        return false;
    // The data set moves only here, once a row was accepted; after a cancel pick() leaves it where
    // it was.
    ds->moveTo(dlg.chosenRecord());
    return true;
}

bool QtDialogs::pickList(DataSource *source, const QString &keyField, const QString &title, QString &list)
{
    DataSet *ds = source ? source->dataSet() : nullptr;
    if (!ds || !ds->active() || ds->isEmpty()) {
        message(MsgType::Information, dialogTitle(MsgType::Information), noRowsText(), mbOK);
        return false;
    }
    WaitAside aside(m_wait, m_waitActive);
    PickManyDialog dlg(source, keyField, title, list, dialogParent());
    if (dlg.exec() != QDialog::Accepted)
        return false;
    // Keys in the incoming list that match no row are lost at this point, as the string is
    // replaced as a whole.
    list = dlg.list();
    return true;
}

bool QtDialogs::askLogin(const QString &title, const QString &text, QString &login, QString &password)
{
    WaitAside aside(m_wait, m_waitActive);
    LoginPrompt dlg(title, text, login, dialogParent());
    if (dlg.exec() != QDialog::Accepted)
        return false;
    login = dlg.login();
    password = dlg.password();
    return true;
}

} // namespace host
