/*
 * Turns a Message into mail text and hands it to an SMTP server through libcurl. compose builds
 * the headers and body with mailbox, encodeWords and quotedPrintable, which fold and encode what
 * does not fit a mail line. send puts that text in a Transfer, from which readBody feeds libcurl,
 * while trace notes in the same Transfer the commands and replies that go by. When the transfer
 * fails, send uses these notes with libcurl's code to choose the Failure kind and its text.
 */
#include "smtp_mail.h"

#include "server/settings.h"

#include <QHostAddress>
#include <QLocale>
#include <QRandomGenerator>
#include <QTimeZone>

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace server::smtp {

namespace {

// Control characters count as not plain, so a name or subject with a line break ends up in base64
// and cannot split the header.
bool isPlainAscii(const QString &text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7f; });
}

QByteArray rfc5322Date(const QDateTime &when)
{
    const QDateTime t = when.isValid() ? when : QDateTime::currentDateTime();
    // The offset is in minutes and its sign is written apart: 3 hours west gives -180 and "-0300",
    // 5 and a half hours east gives 330 and "+0530".
    const int offset = t.offsetFromUtc() / 60;
    const QString zone = QStringLiteral("%1%2%3")
                             .arg(QLatin1Char(offset < 0 ? '-' : '+'))
                             .arg(qAbs(offset) / 60, 2, 10, QLatin1Char('0'))
                             .arg(qAbs(offset) % 60, 2, 10, QLatin1Char('0'));
    // The C locale gives the English day and month names the header needs, whatever the system
    // language.
    return (QLocale::c().toString(t, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss ")) + zone).toLatin1();
}

} // namespace

bool isLoopbackHost(const QString &host)
{
    // setAddress parses only literal addresses and looks no name up, so localhost is matched by
    // hand.
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress a;
    return a.setAddress(host) && a.isLoopback();
}

QString newMessageId(const QString &address)
{
    const QString domain = address.mid(address.indexOf(u'@') + 1);
    const quint64 a = QRandomGenerator::system()->generate64();
    return QStringLiteral("%1.%2@%3").arg(QDateTime::currentMSecsSinceEpoch(), 0, 36).arg(a, 0, 36).arg(domain);
}

QByteArray encodeWords(const QString &text)
{
    // Plain text over 60 characters is encoded too, since the joints between encoded words are
    // where the line gets folded.
    if (isPlainAscii(text) && text.size() <= 60)
        return text.toLatin1();
    // chunks of whole characters of at most 39 bytes: 52 in base64, 64 with the markers
    QByteArray out;
    QByteArray chunk;
    const auto flush = [&] {
        if (chunk.isEmpty())
            return;
        if (!out.isEmpty())
            out += "\r\n ";
        out += "=?UTF-8?B?" + chunk.toBase64() + "?=";
        chunk.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair is taken as one character, because each encoded word must decode by
        // itself.
        qsizetype n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QByteArray c = text.mid(i, n).toUtf8();
        // With letters of two bytes each, the chunk holds 38 bytes after 19 of them; the next
        // would make 40, so it opens a new word.
        if (chunk.size() + c.size() > 39)
            flush();
        chunk += c;
        i += n - 1;
    }
    flush();
    return out;
}

QByteArray quotedPrintable(const QString &text)
{
    QString normal = text;
    // CRLF goes first; with the lone CR replaced before it, each CRLF would become two line ends.
    normal.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n');
    QByteArray out;
    const QList<QByteArray> lines = normal.toUtf8().split('\n');
    for (qsizetype l = 0; l < lines.size(); ++l) {
        const QByteArray &line = lines[l];
        QByteArray encoded;
        int column = 0;
        for (qsizetype i = 0; i < line.size(); ++i) {
            const uchar c = uchar(line[i]);
            const bool last = i == line.size() - 1;
            QByteArray piece;
            // A dot at the start of a line is encoded, as a line with just a dot ends the mail in
            // SMTP. So is a blank at the end of a line, which may be stripped on the way: "a "
            // becomes "a=20".
            if ((c >= 33 && c <= 126 && c != '=' && !(c == '.' && column == 0)) || ((c == ' ' || c == '\t') && !last))
                piece = QByteArray(1, char(c));
            else
                piece = '=' + QByteArray::number(c, 16).toUpper().rightJustified(2, '0');
            // 75 leaves room for the soft break's "=" within 76 characters. At column 73 a piece
            // such as "=C3" would reach 76, so it moves whole to the next line.
            if (column + piece.size() > 75) {
                encoded += "=\r\n";
                column = 0;
                // The dot was let through for its old column, but now it stands first on the line.
                if (piece == ".")
                    piece = "=2E";
            }
            encoded += piece;
            column += int(piece.size());
        }
        out += encoded;
        if (l + 1 < lines.size())
            out += "\r\n";
    }
    return out;
}

QByteArray mailbox(const Mailbox &m)
{
    const QByteArray address = '<' + m.address.toLatin1() + '>';
    const QString name = m.name.trimmed();
    if (name.isEmpty())
        return address;
    if (isPlainAscii(name) && name.size() <= 60) {
        QString quoted = name;
        // Backslashes are doubled first; after the quotes, the backslashes just added would be
        // doubled as well.
        quoted.replace(u'\\', QLatin1String("\\\\")).replace(u'"', QLatin1String("\\\""));
        return '"' + quoted.toLatin1() + "\" " + address;
    }
    // An encoded word may take 64 characters, so the address goes on a folded line of its own.
    return encodeWords(name) + "\r\n " + address;
}

QByteArray compose(const Message &m)
{
    QByteArray h;
    h += "Date: " + rfc5322Date(m.date) + "\r\n";
    h += "Message-ID: <" + m.messageId.toLatin1() + ">\r\n";
    h += "From: " + mailbox(m.from) + "\r\n";
    if (!m.replyTo.isEmpty())
        h += "Reply-To: " + mailbox({QString(), m.replyTo}) + "\r\n";
    h += "To: ";
    for (qsizetype i = 0; i < m.to.size(); ++i)
        h += (i ? ",\r\n " : "") + mailbox(m.to[i]);
    h += "\r\n";
    h += "Subject: " + encodeWords(m.subject) + "\r\n";
    h += "MIME-Version: 1.0\r\n";
    h += "Content-Type: text/plain; charset=UTF-8\r\n";
    h += "Content-Transfer-Encoding: quoted-printable\r\n";
    h += "\r\n";
    // quotedPrintable adds no line end after its last line, so it is added here.
    return h + quotedPrintable(m.text) + "\r\n";
}

namespace {

struct Transfer {
    QByteArray data;
    qsizetype sent = 0;
    QByteArray lastCommand;   // verb of the last command sent: MAIL, RCPT, AUTH, DATA
    QByteArray lastReply;     // the server's last reply line
    QByteArray failedCommand; // the first command the server refused, and its reply
    QByteArray failedReply;
};

size_t readBody(char *buffer, size_t size, size_t count, void *user)
{
    auto *t = static_cast<Transfer *>(user);
    // Limits the copy to what is left; at the end this is 0, which tells libcurl the upload is
    // done.
    const size_t n = std::min(size * count, size_t(t->data.size() - t->sent));
    memcpy(buffer, t->data.constData() + t->sent, n);
    t->sent += qsizetype(n);
    return n;
}

// Only the verbs of our commands and the server's replies are kept: an AUTH line carries
// the credentials and is never looked at further.
int trace(CURL *, curl_infotype type, char *data, size_t size, void *user)
{
    auto *t = static_cast<Transfer *>(user);
    const QByteArray text(data, qsizetype(size));
    if (type == CURLINFO_HEADER_OUT) {
        t->lastCommand = text.left(4).toUpper();
    } else if (type == CURLINFO_HEADER_IN) {
        const QByteArray line = text.trimmed();
        if (!line.isEmpty())
            t->lastReply = line;
        // SMTP replies that begin with 4 or 5 are refusals. The first is kept, since the replies
        // to later commands would hide the cause.
        if (t->failedReply.isEmpty() && (line.startsWith('4') || line.startsWith('5'))) {
            t->failedReply = line;
            t->failedCommand = t->lastCommand;
        }
    }
    return 0;
}

struct CurlDeleter {
    void operator()(CURL *c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
    void operator()(curl_slist *l) const { curl_slist_free_all(l); }
};

// The operator reads a transfer failure in Portuguese; libcurl's own texts are English.
QString curlText(CURLcode rc)
{
    switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST: return QStringLiteral("nome do servidor não encontrado");
    case CURLE_COULDNT_CONNECT: return QStringLiteral("não foi possível conectar ao servidor");
    case CURLE_OPERATION_TIMEDOUT: return QStringLiteral("o servidor não respondeu a tempo");
    case CURLE_USE_SSL_FAILED: return QStringLiteral("o servidor não oferece conexão segura");
    case CURLE_SSL_CONNECT_ERROR: return QStringLiteral("falha ao negociar a conexão segura");
    case CURLE_PEER_FAILED_VERIFICATION: return QStringLiteral("certificado do servidor não confirmado");
    case CURLE_SEND_ERROR: return QStringLiteral("falha ao enviar dados ao servidor");
    case CURLE_RECV_ERROR: return QStringLiteral("falha ao receber dados do servidor");
    case CURLE_GOT_NOTHING: return QStringLiteral("o servidor fechou a conexão sem responder");
    case CURLE_WEIRD_SERVER_REPLY: return QStringLiteral("resposta inesperada do servidor");
    default: return QStringLiteral("falha de comunicação, código %1").arg(int(rc));
    }
}

} // namespace

Failure send(const MailSettings &s, const Message &m)
{
    using Kind = Failure::Kind;
    if (s.smtpHost.isEmpty())
        return {Kind::NotConfigured, QStringLiteral("Servidor SMTP não configurado no servidor de aplicação.")};
    static std::once_flag once;
    // Sends may run on several worker threads at once, and libcurl's global setup should happen
    // once, before the first handle is made.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl)
        return {Kind::Unreachable, QStringLiteral("Não foi possível preparar o envio SMTP.")};
    const MailSettings::Security security = s.effectiveSecurity();
    // A port of 0 or less means the usual one: 465 for TLS from the start, 25 for the rest,
    // StartTls included.
    const int port = s.smtpPort > 0 ? s.smtpPort : (security == MailSettings::Security::Tls ? 465 : 25);
    const QString where = QStringLiteral("%1:%2").arg(s.smtpHost).arg(port);
    const QByteArray url = (security == MailSettings::Security::Tls ? QByteArray("smtps://") : QByteArray("smtp://"))
        + (s.smtpHost.contains(u':') ? '[' + s.smtpHost.toUtf8() + ']' : s.smtpHost.toUtf8()) + ':'
        + QByteArray::number(port);
    const QByteArray envelope = '<' + (s.envelopeSender.isEmpty() ? m.from.address : s.envelopeSender).toLatin1() + '>';
    std::unique_ptr<curl_slist, ListDeleter> rcpt;
    // curl_slist_append returns the head of the list, so rcpt gives up the old head first;
    // otherwise reset would free the list just extended.
    for (const Mailbox &to : m.to)
        rcpt.reset(curl_slist_append(rcpt.release(), ('<' + to.address.toLatin1() + '>').constData()));
    Transfer t;
    t.data = compose(m);
    const QByteArray user = s.smtpUser.toUtf8();
    const QByteArray password = s.smtpPassword.toUtf8();

    CURL *c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    // Stops libcurl from using signals for its timeouts, which does not suit a program with
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, envelope.constData());
    // libcurl keeps this pointer and does not copy the list, so rcpt must outlast the transfer.
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt.get());
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, readBody);
    curl_easy_setopt(c, CURLOPT_READDATA, &t);
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(t.data.size()));
    // trace is called only in verbose mode, so the server replies in the failure texts depend on
    // this option.
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, trace);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, &t);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(s.timeoutSeconds) * 1000L);
    // This limit covers the whole transfer, connecting included; the stale age of the reminder
    // claims is derived from the same setting.
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(s.timeoutSeconds) * 1000L);
    // CURLUSESSL_ALL fails the send when the server offers no STARTTLS, while CURLUSESSL_TRY then
    // goes on unencrypted.
    if (security == MailSettings::Security::StartTls)
        curl_easy_setopt(c, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    else if (security == MailSettings::Security::Opportunistic)
        curl_easy_setopt(c, CURLOPT_USE_SSL, long(CURLUSESSL_TRY));
    if (!s.caFile.isEmpty())
        curl_easy_setopt(c, CURLOPT_CAINFO, s.caFile.toUtf8().constData());
    if (!user.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(c, CURLOPT_PASSWORD, password.constData());
    }
    const CURLcode rc = curl_easy_perform(c);
    if (rc == CURLE_OK)
        return {};

    // The first refusal explains more than the last reply; without one, the last reply and command
    // are used.
    const QString reply = QString::fromUtf8(t.failedReply.isEmpty() ? t.lastReply : t.failedReply);
    const QByteArray command = t.failedReply.isEmpty() ? t.lastCommand : t.failedCommand;
    const QString withReply = reply.isEmpty() ? QString() : QStringLiteral(" Resposta do servidor SMTP: %1").arg(reply);
    // For these codes the result itself names the cause; the others are told apart below by the
    // SMTP command.
    switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
        return {Kind::Unreachable,
                QStringLiteral("E-mail não enviado: servidor SMTP %1 inacessível (%2).").arg(where, curlText(rc))};
    case CURLE_LOGIN_DENIED:
        return {
            Kind::Authentication,
            QStringLiteral("E-mail não enviado: autenticação recusada pelo servidor SMTP %1.%2").arg(where, withReply)};
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
        return {Kind::Unreachable,
                QStringLiteral("E-mail não enviado: conexão segura com o servidor SMTP %1 não "
                               "estabelecida (%2).")
                    .arg(where, curlText(rc))};
    default: break;
    }
    // A 550 reply to RCPT, for example, leaves RCPT in failedCommand and gives RecipientRefused.
    if (command == "RCPT")
        return {Kind::RecipientRefused,
                QStringLiteral("E-mail não enviado: destinatário recusado pelo servidor SMTP.%1").arg(withReply)};
    if (command == "MAIL")
        return {Kind::SenderRefused,
                QStringLiteral("E-mail não enviado: remetente recusado pelo servidor SMTP.%1").arg(withReply)};
    if (command == "AUTH")
        return {
            Kind::Authentication,
            QStringLiteral("E-mail não enviado: autenticação recusada pelo servidor SMTP %1.%2").arg(where, withReply)};
    // What is left, such as a refusal after DATA, gets the general kind, with libcurl's code as
    // text and the reply if there was one.
    return {Kind::Refused,
            QStringLiteral("E-mail não enviado pelo servidor SMTP %1 (%2).%3").arg(where, curlText(rc), withReply)};
}

} // namespace server::smtp
