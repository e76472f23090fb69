/*
 * Plays the operator in tests: the answer methods queue entries in m_script, and the dialog
 * methods called by the code under test take them from the front. Each dialog that needs a choice
 * builds an Entry, takes one answer of its own kind, checks it against what is on offer and
 * appends the Entry to the transcript. Any mismatch goes through fail(), which throws before the
 * dialog is recorded, so the transcript ends with the last dialog that was answered. Answers must
 * therefore be queued in the order the dialogs come, before the code under test runs.
 */
#include "scripted_dialogs.h"

#include "host/data/data_source.h"

#include <stdexcept>

namespace host {

namespace {

QString kindOf(MsgType type)
{
    switch (type) {
    case MsgType::Error: return QStringLiteral("error");
    case MsgType::Warning: return QStringLiteral("warning");
    case MsgType::Confirmation: return QStringLiteral("question");
    case MsgType::Information:
    case MsgType::Custom: break;
    }
    return QStringLiteral("information");
}

// The order here is the order of the names in Entry::buttons and in failure texts, whatever the
// order in which the caller combined the flags.
const std::pair<MsgButton, const char *> ButtonNames[] = {
    {mbYes, "Yes"},     {mbNo, "No"},       {mbOK, "OK"},         {mbCancel, "Cancel"},
    {mbAbort, "Abort"}, {mbRetry, "Retry"}, {mbIgnore, "Ignore"},
};

QStringList buttonNames(MsgButtons buttons)
{
    QStringList names;
    for (const auto &[button, name] : ButtonNames)
        if (buttons & button)
            names << QLatin1String(name);
    return names;
}

QString buttonName(MsgButton button)
{
    for (const auto &[b, name] : ButtonNames)
        if (b == button)
            return QLatin1String(name);
    return QStringLiteral("none");
}

// The index is the numeric value of Answer::Kind, so the names must keep the order of that enum. A
// kind added there needs its name at the same place here.
QString kindName(int kind)
{
    static const char *const names[] = {"message", "alert", "pick", "pickList", "login"};
    return QLatin1String(names[kind]);
}

} // namespace

void ScriptedDialogs::answerMessage(MsgButton button)
{
    Answer a(Answer::Kind::Message);
    a.button = button;
    m_script.push_back(a);
}

void ScriptedDialogs::answerAlert(int answer)
{
    Answer a(Answer::Kind::Alert);
    a.number = answer;
    m_script.push_back(a);
}

void ScriptedDialogs::pickWhere(const QString &field, const QVariant &value)
{
    Answer a(Answer::Kind::Pick);
    a.field = field;
    a.value = value;
    m_script.push_back(a);
}

// Rows count from 0. The default of -1 in Answer marks a pick by field value instead.
void ScriptedDialogs::pickRow(int row)
{
    Answer a(Answer::Kind::Pick);
    a.row = row;
    m_script.push_back(a);
}

void ScriptedDialogs::pickGiveUp()
{
    Answer a(Answer::Kind::Pick);
    a.giveUp = true;
    m_script.push_back(a);
}

// The text is handed back as it stands, with no check against the rows of the list.
void ScriptedDialogs::answerPickList(const QString &list)
{
    Answer a(Answer::Kind::PickList);
    a.text = list;
    m_script.push_back(a);
}

// With no rows the answer counts as an empty text: pickList() then returns true with an empty
// list, which is not the same as giving up.
void ScriptedDialogs::pickListRows(const QList<int> &rows)
{
    Answer a(Answer::Kind::PickList);
    a.rows = rows;
    m_script.push_back(a);
}

void ScriptedDialogs::pickListGiveUp()
{
    Answer a(Answer::Kind::PickList);
    a.giveUp = true;
    m_script.push_back(a);
}

void ScriptedDialogs::answerLogin(const QString &login, const QString &password)
{
    Answer a(Answer::Kind::Login);
    a.text = login;
    a.password = password;
    m_script.push_back(a);
}

void ScriptedDialogs::loginGiveUp()
{
    Answer a(Answer::Kind::Login);
    a.giveUp = true;
    m_script.push_back(a);
}

// The result reads like: no scripted answer left for the question dialog "Title": text. The text
// is left out when it equals the title, as the pick dialogs set both to the same string.
void ScriptedDialogs::fail(const QString &why, const Entry &dialog) const
{
    QString what = QStringLiteral("%1 for the %2 dialog").arg(why, dialog.kind);
    if (!dialog.title.isEmpty())
        what += QStringLiteral(" \"%1\"").arg(dialog.title);
    if (!dialog.text.isEmpty() && dialog.text != dialog.title)
        what += QStringLiteral(": %1").arg(dialog.text);
    throw std::logic_error(what.toStdString());
}

// Both checks come before the removal, so an answer of the wrong kind stays in the script and
// still counts in pendingAnswers(). The later checks, made by the dialogs on the answer's content,
// happen after it has been removed.
ScriptedDialogs::Answer ScriptedDialogs::take(Answer::Kind kind, const Entry &dialog)
{
    if (m_script.empty())
        fail(QStringLiteral("no scripted answer left"), dialog);
    if (m_script.front().kind != kind)
        fail(QStringLiteral("the next scripted answer is a %1 answer").arg(kindName(int(m_script.front().kind))),
             dialog);
    Answer a = m_script.front();
    m_script.pop_front();
    return a;
}

MsgButton ScriptedDialogs::message(MsgType type, const QString &title, const QString &text, MsgButtons buttons)
{
    Entry e{kindOf(type), title, text, buttonNames(buttons), QString()};
    // The hook also runs for boxes that need no answer, and before a missing answer throws.
    if (m_onMessage)
        m_onMessage(e);
    // Boxes without a choice take nothing from the script, so a test must not queue an answer for
    // them: it would be left for the next dialog.
    if (buttons == mbNone || buttons == mbOK) {
        e.answer = QStringLiteral("OK");
        m_transcript << e;
        return mbOK;
    }
    const Answer a = take(Answer::Kind::Message, e);
    if (!(buttons & a.button))
        fail(QStringLiteral("the scripted answer %1 is not among the buttons %2")
                 .arg(buttonName(a.button), e.buttons.join(QLatin1Char('/'))),
             e);
    e.answer = buttonName(a.button);
    m_transcript << e;
    return a.button;
}

int ScriptedDialogs::alert(const QString &text, MsgType type, const QStringList &captions)
{
    Entry e{QStringLiteral("alert"), QString(), text, captions, QString()};
    const Answer a = take(Answer::Kind::Alert, e);
    // Answers start at 10. With two captions, 11 gives index 1, the second caption, while 12 gives
    // index 2 and fails. The caller gets the number back, not the index.
    const int choice = a.number - 10;
    if (choice < 0 || choice >= captions.size())
        fail(QStringLiteral("the scripted answer %1 is not one of the %2 buttons (10 is the first)")
                 .arg(a.number)
                 .arg(captions.size()),
             e);
    e.answer = captions[choice];
    m_transcript << e;
    return a.number;
}

void ScriptedDialogs::showWait(int kind, const QString &text)
{
    // The text is kept because hideWait() gets none and records it again. Showing twice in a row
    // gives two "shown" entries.
    m_waitShown = true;
    m_waitText = text;
    m_transcript << Entry{QStringLiteral("wait"), QString::number(kind), text, {}, QStringLiteral("shown")};
}

void ScriptedDialogs::hideWait()
{
    // Hiding when nothing is shown leaves no trace in the transcript, so callers may hide without
    // checking first.
    if (!m_waitShown)
        return;
    m_waitShown = false;
    m_transcript << Entry{QStringLiteral("wait"), QString(), m_waitText, {}, QStringLiteral("hidden")};
}

bool ScriptedDialogs::pick(DataSource *source, const QString &title, const QString &emptyText)
{
    Entry e{QStringLiteral("pick"), title, title, {}, QString()};
    DataSet *ds = source ? source->dataSet() : nullptr;
    // A missing source, a closed data set and an empty one are treated alike: the empty text is
    // recorded, no answer is used up and the result is false.
    if (!ds || !ds->active() || ds->isEmpty()) {
        // The real pick list shows only its empty text here; nothing to answer.
        e.text = emptyText;
        e.answer = QStringLiteral("no rows");
        m_transcript << e;
        return false;
    }
    const Answer a = take(Answer::Kind::Pick, e);
    if (a.giveUp) {
        e.answer = QStringLiteral("gave up");
    } else if (a.row >= 0) {
        if (a.row >= ds->recordCount())
            fail(QStringLiteral("scripted pick of row %1, but the list has %2 rows").arg(a.row).arg(ds->recordCount()),
                 e);
        // The pick's result is the data set's current row, which the caller reads after true is
        // returned. Giving up leaves that row where it was.
        ds->moveTo(a.row);
        e.answer = QStringLiteral("row %1").arg(a.row);
    } else {
        if (!ds->locate(QStringList{a.field}, QList<QVariant>{a.value}))
            fail(QStringLiteral("scripted pick of %1 = %2, but no row holds it").arg(a.field, a.value.toString()), e);
        e.answer = QStringLiteral("%1 = %2").arg(a.field, a.value.toString());
    }
    m_transcript << e;
    return !a.giveUp;
}

bool ScriptedDialogs::pickList(DataSource *source, const QString &keyField, const QString &title, QString &list)
{
    Entry e{QStringLiteral("pickList"), title, title, {}, QString()};
    // Unlike pick(), this takes an answer before looking at the data, so even an empty list needs
    // one. The data set is used only for scripted rows; giving up leaves the caller's list
    // unchanged.
    const Answer a = take(Answer::Kind::PickList, e);
    if (a.giveUp) {
        e.answer = QStringLiteral("gave up");
    } else if (!a.rows.isEmpty()) {
        DataSet *ds = source ? source->dataSet() : nullptr;
        if (!ds || !ds->active())
            fail(QStringLiteral("scripted rows, but the list has no open data set"), e);
        QStringList keys;
        for (int row : a.rows) {
            if (row >= ds->recordCount())
                fail(QStringLiteral("scripted row %1, but the list has %2 rows").arg(row).arg(ds->recordCount()), e);
            ds->moveTo(row);
            keys << ds->fieldByName(keyField)->asString();
        }
        // Keys are joined in the order the rows were scripted, with an underscore at both ends:
        // rows 0 and 2 with keys 5 and 9 give "_5_9_". The data set stays on the last of these
        // rows.
        list = QLatin1Char('_') + keys.join(QLatin1Char('_')) + QLatin1Char('_');
        e.answer = list;
    } else {
        list = a.text;
        e.answer = a.text;
    }
    m_transcript << e;
    return !a.giveUp;
}

bool ScriptedDialogs::askLogin(const QString &title, const QString &text, QString &login, QString &password)
{
    // Without a text the title stands in for it, so that the transcript line is not blank. On
    // giving up, login and password keep what the caller passed in.
    Entry e{QStringLiteral("login"), title, text.isEmpty() ? title : text, {}, QString()};
    const Answer a = take(Answer::Kind::Login, e);
    if (a.giveUp) {
        e.answer = QStringLiteral("gave up");
    } else {
        login = a.text;
        password = a.password;
        e.answer = a.text; // never the password
    }
    m_transcript << e;
    return !a.giveUp;
}

QString ScriptedDialogs::transcriptText(bool withWait) const
{
    QStringList lines;
    for (const Entry &e : m_transcript) {
        if (e.kind == QLatin1String("wait")) {
            if (withWait)
                lines << (e.answer == QLatin1String("hidden") ? QStringLiteral("wait: hidden")
                                                              : QStringLiteral("wait: %1").arg(e.text));
            continue;
        }
        QString line = QStringLiteral("%1: %2").arg(e.kind, e.text);
        // The answer is shown only where the operator had a choice. An error box with OK alone
        // gives "error: text", while alert, pick, pickList and login show theirs however many
        // buttons the entry lists.
        const bool choice = e.buttons.size() > 1 || e.kind == QLatin1String("alert") || e.kind == QLatin1String("pick")
            || e.kind == QLatin1String("pickList") || e.kind == QLatin1String("login");
        if (choice && !e.answer.isEmpty())
            line += QStringLiteral(" [%1]").arg(e.answer);
        lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace host
