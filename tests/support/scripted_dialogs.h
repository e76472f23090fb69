#pragma once
// The dialogs service of tests: every dialog takes the next scripted answer and is written to a
// transcript, so that a test reads like the operator's session:
//
//     error: Cardápio deve ser informado.
//     question: Confirma a aprovação? [Yes]
//
// A box that offers only OK needs no answer; it is acknowledged and recorded. Any other dialog
// without a scripted answer left, or whose next answer is of another kind or not among its
// choices, throws std::logic_error naming the dialog: a test fault, never a silent answer.

#include "host/context/dialogs.h"

#include <QList>
#include <QVariant>

#include <deque>
#include <functional>

namespace host {

class ScriptedDialogs : public Dialogs {
public:
    struct Entry {
        QString kind; // error, warning, information, question, alert, pick, pickList, login, wait
        QString title;
        QString text;
        QStringList buttons;
        QString answer;
    };

    // The script, in the order the dialogs will come.
    void answerMessage(MsgButton button);
    void answerAlert(int answer);                                // 10 for the first caption, 11 for the second, ...
    void pickWhere(const QString &field, const QVariant &value); // the first row holding it
    void pickRow(int row);
    void pickGiveUp();
    void answerPickList(const QString &list);
    // Ticks these rows of the list: the answer is made of their key field, as the real list does.
    void pickListRows(const QList<int> &rows);
    void pickListGiveUp();
    void answerLogin(const QString &login, const QString &password);
    void loginGiveUp();

    int pendingAnswers() const { return int(m_script.size()); }
    const QList<Entry> &transcript() const { return m_transcript; }
    // One line per dialog; wait-indicator lines only when asked for.
    QString transcriptText(bool withWait = false) const;
    void clearTranscript() { m_transcript.clear(); }
    // Runs as each message box comes up, before it is answered: what the screen holds while the
    // operator reads it. An empty function ends it.
    void onMessage(std::function<void(const Entry &)> hook) { m_onMessage = std::move(hook); }

    MsgButton message(MsgType type, const QString &title, const QString &text, MsgButtons buttons) override;
    int alert(const QString &text, MsgType type, const QStringList &captions) override;
    void showWait(int kind, const QString &text) override;
    void hideWait() override;
    bool waitShown() const override { return m_waitShown; }
    bool pick(DataSource *source, const QString &title, const QString &emptyText) override;
    bool pickList(DataSource *source, const QString &keyField, const QString &title, QString &list) override;
    bool askLogin(const QString &title, const QString &text, QString &login, QString &password) override;

private:
    struct Answer {
        enum class Kind { Message, Alert, Pick, PickList, Login };
        explicit Answer(Kind k) : kind(k) {}
        Kind kind;
        MsgButton button = mbNone;
        int number = 0;
        QString field;
        QVariant value;
        int row = -1;
        bool giveUp = false;
        QString text;
        QString password;
        QList<int> rows;
    };

    Answer take(Answer::Kind kind, const Entry &dialog);
    [[noreturn]] void fail(const QString &why, const Entry &dialog) const;

    std::deque<Answer> m_script;
    QList<Entry> m_transcript;
    bool m_waitShown = false;
    QString m_waitText;
    std::function<void(const Entry &)> m_onMessage;
};

} // namespace host
