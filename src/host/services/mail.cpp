/*
 * Splits the texts of a message into lists, refuses header fields with control characters and
 * passes the rest to the installed MailSender, or to a CommandMailSender made for that one call.
 * The command sender builds an argument list, runs the program and blocks the caller until it ends
 * or times out. What goes wrong with the command comes back as a result code, not as an exception.
 */
#include "mail.h"

#include "host/context/services.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>

namespace host {

int mailResultForExit(int exitStatus)
{
    // Status 2 cannot pass through unchanged, because 2 is MailFailure among the result codes.
    switch (exitStatus) {
    case 0: return MailSuccess;
    case 1: return MailFailure;
    case 2: return 11;
    case 3: return 3;
    case 4: return MailFailure;
    case 5: return 12;
    default: return exitStatus;
    }
}

QStringList mailAddresses(const QString &recipients, const QString &separator)
{
    QStringList out;
    // Splitting at an empty separator would cut the text between its characters, so without one
    // the whole text is a single entry.
    const QStringList entries = separator.isEmpty() ? QStringList{recipients} : recipients.split(separator);
    for (const QString &entry : entries) {
        QString address = entry;
        // For "Name<addr>" open is 4 and close is 9, so mid(5, 4) gives "addr". Taking the last
        // brackets lets the name hold some of its own; without a proper pair the whole entry is
        // the address.
        const qsizetype open = entry.lastIndexOf(u'<');
        const qsizetype close = entry.lastIndexOf(u'>');
        if (open >= 0 && close > open)
            address = entry.mid(open + 1, close - open - 1);
        address = address.trimmed();
        if (!address.isEmpty())
            out << address;
    }
    return out;
}

bool hasControlCharacter(const QString &text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

CommandMailSender::CommandMailSender(QString program, int timeoutMs)
    : m_program(std::move(program)),
      m_timeoutMs(timeoutMs)
{
    // An explicit program wins over the environment variable, which is read once, at construction.
    if (m_program.isEmpty())
        m_program = QProcessEnvironment::systemEnvironment().value(QStringLiteral("PLANNING_MAIL_COMMAND"));
    if (m_program.isEmpty())
        m_program = QStringLiteral("xdg-email");
}

int CommandMailSender::send(const QString &subject, const QString &body, const QStringList &to, const QStringList &cc,
                            const QStringList &bcc, const QStringList &attachments, MailOptions)
{
    QStringList args{QStringLiteral("--utf8"), QStringLiteral("--subject"), subject, QStringLiteral("--body"), body};
    for (const QString &a : cc)
        args << QStringLiteral("--cc") << a;
    for (const QString &a : bcc)
        args << QStringLiteral("--bcc") << a;
    for (const QString &a : attachments)
        args << QStringLiteral("--attach") << a;
    // an address starting with "-" must not read as an option
    for (const QString &a : to) {
        // These addresses are passed without an option before them. A single bad one refuses the
        // whole message, before any process is started.
        if (a.startsWith(u'-'))
            return MailFailure;
        args << a;
    }
    QProcess p;
    // The command's output appears on the host's own streams, and the null input below gives it
    // end of file instead of letting it wait for typing.
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(m_program, args);
    // Ten seconds are allowed for the start; a program that does not exist ends here as well.
    if (!p.waitForStarted(10000))
        return MailFailure;
    if (!p.waitForFinished(m_timeoutMs)) {
        p.kill();
        // Gives the killed process up to two seconds to go away before p is destroyed.
        p.waitForFinished(2000);
        return MailFailure;
    }
    // An exit code means something only after a normal exit, so a crash is sorted out first.
    if (p.exitStatus() != QProcess::NormalExit)
        return MailFailure;
    return mailResultForExit(p.exitCode());
}

int SendMail(const QString &subject, const QString &text, const QString &recipients, const QString &cc,
             const QString &bcc, const QString &attachments, const QString &separator, MailOptions options)
{
    const QStringList to = mailAddresses(recipients, separator);
    const QStringList ccs = mailAddresses(cc, separator);
    const QStringList bccs = mailAddresses(bcc, separator);
    for (const QStringList *list : {&to, &ccs, &bccs})
        for (const QString &a : *list)
            if (hasControlCharacter(a))
                return MailFailure;
    // The body is not tested this way, since line breaks and tabs belong in it.
    if (hasControlCharacter(subject))
        return MailFailure;
    QStringList files;
    // Blank entries are dropped: "a;;b;" split at ";" gives two files.
    for (const QString &f : (separator.isEmpty() ? QStringList{attachments} : attachments.split(separator)))
        if (!f.trimmed().isEmpty())
            files << f.trimmed();
    // There may be no current Services, so that is tested before its sender is asked for.
    if (MailSender *sender = Services::current() ? Services::current()->mailSender() : nullptr)
        return sender->send(subject, text, to, ccs, bccs, files, options);
    CommandMailSender standard;
    return standard.send(subject, text, to, ccs, bccs, files, options);
}

} // namespace host
