#pragma once
// The local mail hand-off: SendMail gives a message to the operator's own mail program and
// answers 0 or a Simple MAPI result code. The installed MailSender does the work; the
// default one runs a command (xdg-email unless PLANNING_MAIL_COMMAND names another) with
// the subject, the body and each address as arguments of their own, never through a shell.
//
// Exit status of the command -> result code (xdg-email's statuses):
//   0 done                          -> 0
//   1 bad command line              -> 2  MAPI_E_FAILURE
//   2 a named file does not exist   -> 11 MAPI_E_ATTACHMENT_NOT_FOUND
//   3 no mail program to hand to    -> 3  MAPI_E_LOGIN_FAILURE
//   4 the mail program failed       -> 2  MAPI_E_FAILURE
//   5 a named file cannot be read   -> 12 MAPI_E_ATTACHMENT_OPEN_FAILURE
//   any other status                -> that status, unchanged
//   command missing, crashed or
//   still running after the timeout -> 2  MAPI_E_FAILURE

#include <QString>
#include <QStringList>

namespace host {

// The host's mail options. The three are accepted for the call sites; the command always
// opens the operator's mail program with the message filled in.
enum MailOption : unsigned { moLogonUI = 0x1, moDialog = 0x2, moDirect = 0x4 };
using MailOptions = unsigned;

inline constexpr int MailSuccess = 0;
inline constexpr int MailFailure = 2;

// The result code for an exit status of the mail command (table above).
int mailResultForExit(int exitStatus);

// The addresses of a recipient text: entries split at separator, each "Name<address>" or a
// bare address; empty entries are skipped.
QStringList mailAddresses(const QString &recipients, const QString &separator);

// True when text holds a character below 32 (CR, LF, tab ...) or DEL.
bool hasControlCharacter(const QString &text);

class MailSender {
public:
    virtual ~MailSender() = default;
    virtual int send(const QString &subject, const QString &body, const QStringList &to, const QStringList &cc,
                     const QStringList &bcc, const QStringList &attachments, MailOptions options) = 0;
};

// Runs a mail command as described above.
class CommandMailSender : public MailSender {
public:
    // program empty: PLANNING_MAIL_COMMAND, else "xdg-email".
    explicit CommandMailSender(QString program = {}, int timeoutMs = 120000);
    QString program() const { return m_program; }
    int send(const QString &subject, const QString &body, const QStringList &to, const QStringList &cc,
             const QStringList &bcc, const QStringList &attachments, MailOptions options) override;

private:
    QString m_program;
    int m_timeoutMs;
};

// The hand-off the modules call. cc, bcc and attachments are texts of entries split at
// separator like recipients. A header field (subject, address) with a control character is
// refused with MAPI_E_FAILURE before anything runs.
int SendMail(const QString &subject, const QString &text, const QString &recipients, const QString &cc,
             const QString &bcc, const QString &attachments, const QString &separator, MailOptions options);

} // namespace host
