#pragma once
// The mail to headquarters as the server sends it: an RFC 5322 message (UTF-8 text in
// quoted-printable, non-ASCII subject and names as RFC 2047 encoded words, lines within 76
// characters) handed to an SMTP server through libcurl. Blocking: run it on a worker thread.

#include <QDateTime>
#include <QList>
#include <QString>

namespace server {

struct MailSettings;

namespace smtp {

struct Mailbox {
    QString name;
    QString address;
};

struct Message {
    Mailbox from;
    QString replyTo; // empty: no Reply-To
    QList<Mailbox> to;
    QString subject;
    QString text;
    QDateTime date;
    QString messageId; // without the angle brackets
};

// The message as it goes over the wire, CRLF line ends.
QByteArray compose(const Message &m);

// "=?UTF-8?B?...?=" words for text that is not plain ASCII, the text itself otherwise; words
// are joined by CRLF and a blank so that no line grows past 76 characters.
QByteArray encodeWords(const QString &text);
QByteArray quotedPrintable(const QString &text);
// A display name and address as a header carries it.
QByteArray mailbox(const Mailbox &m);

// Why a send failed, in the operator's language, with the SMTP server's reply when there
// was one.
struct Failure {
    enum class Kind { None, NotConfigured, Unreachable, Authentication, SenderRefused, RecipientRefused, Refused };
    Kind kind = Kind::None;
    QString message;
};

// Sends m to every recipient of m.to. Kind::None only when the SMTP server accepted the
// message for all of them.
Failure send(const MailSettings &settings, const Message &m);

bool isLoopbackHost(const QString &host);

// A Message-ID (without the brackets) unique to this mail, at the domain of address.
QString newMessageId(const QString &address);

} // namespace smtp
} // namespace server
