/*
 * Runs a Python mail server as a child and reads back the mail it stored. start() hands the script
 * a mail directory and a port file, then polls that file until it holds a port. messages() pairs
 * each stored mail with the file naming its sender and recipients, and the static helpers take the
 * raw bytes of such a mail apart into headers and body. Mail stays in the temporary directory
 * across stop() and a new start(), until clear() removes it.
 */
#include "smtp_sink.h"

#include "child_process.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

QString SmtpSink::script() { return QStringLiteral(PLANNING_SMTP_SINK); }

bool SmtpSink::start(const QStringList &refuse, int port)
{
    stop();
    const QString portFile = m_dir.filePath(QStringLiteral("port"));
    // Removes the port of an earlier run, which the loop below would take for the new one.
    QFile::remove(portFile);
    QStringList args{script(), QStringLiteral("--dir"), m_dir.filePath(QStringLiteral("mail")),
                     QStringLiteral("--port-file"), portFile};
    // The option is repeated for each entry, not given once with a list.
    for (const QString &r : refuse)
        args << QStringLiteral("--refuse") << r;
    if (port > 0)
        args << QStringLiteral("--port") << QString::number(port);
    m_process = std::make_unique<QProcess>();
    endWithThisProcess(*m_process);
    // The script's error output appears among the test's own, so a Python traceback can be seen
    // there.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->start(QStringLiteral("/usr/bin/python3"), args);
    if (!m_process->waitForStarted(5000)) {
        m_error = QStringLiteral("smtp_sink.py did not start: %1").arg(m_process->errorString());
        return false;
    }
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 15000) {
        QFile f(portFile);
        if (f.open(QIODevice::ReadOnly)) {
            // toInt() gives 0 for an empty or non-numeric file, so the loop tries again until a
            // positive number is there.
            m_port = f.readAll().trimmed().toInt();
            if (m_port > 0)
                return true;
        }
        if (m_process->state() == QProcess::NotRunning) {
            m_error = QStringLiteral("smtp_sink.py ended (is python3-aiosmtpd installed?)");
            return false;
        }
        QThread::msleep(50);
    }
    m_error = QStringLiteral("smtp_sink.py wrote no port");
    return false;
}

void SmtpSink::stop()
{
    if (!m_process)
        return;
    m_process->closeWriteChannel();
    m_process->terminate();
    if (!m_process->waitForFinished(5000)) {
        m_process->kill();
        m_process->waitForFinished(2000);
    }
    m_process.reset();
    m_port = 0;
}

QList<SmtpSink::Mail> SmtpSink::messages() const
{
    QList<Mail> out;
    const QDir dir(m_dir.filePath(QStringLiteral("mail")));
    // Sorted by name, so the order of the result is that of the file names.
    for (const QString &name : dir.entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name)) {
        Mail m;
        QFile f(dir.filePath(name));
        if (f.open(QIODevice::ReadOnly))
            m.data = f.readAll();
        // Swaps the ending: "1.eml" has its envelope in "1.rcpt". The first line there is the
        // sender and the others are the recipients. Without that file the mail is still listed,
        // with both left empty.
        QFile r(dir.filePath(name.left(name.size() - 4) + QStringLiteral(".rcpt")));
        if (r.open(QIODevice::ReadOnly)) {
            QStringList lines = QString::fromUtf8(r.readAll()).split(u'\n', Qt::SkipEmptyParts);
            if (!lines.isEmpty())
                m.sender = lines.takeFirst();
            m.recipients = lines;
        }
        out << m;
    }
    return out;
}

void SmtpSink::clear()
{
    QDir dir(m_dir.filePath(QStringLiteral("mail")));
    // Removes mails and their .rcpt files alike and leaves the directory in place, so the server
    // may keep running.
    for (const QString &name : dir.entryList(QDir::Files))
        dir.remove(name);
}

namespace {

// Gives one entry for each header, with folded lines joined: "Subject: a" followed by " b" becomes
// "Subject: a b". Line ends are unified first, so that the blank line ending the headers is found
// in either style. Without a blank line the whole text counts as headers.
QList<QByteArray> headerLines(const QByteArray &data)
{
    QByteArray text = data;
    text.replace("\r\n", "\n");
    const qsizetype end = text.indexOf("\n\n");
    QList<QByteArray> out;
    for (const QByteArray &line : text.left(end < 0 ? text.size() : end).split('\n')) {
        if ((line.startsWith(' ') || line.startsWith('\t')) && !out.isEmpty())
            out.last() += line; // unfolded: the line break goes, the blank stays
        else
            out << line;
    }
    return out;
}

// Decodes the base64 UTF-8 words in a header value and copies the text between them; words in
// another charset or encoding stay as they are. Blanks between two encoded words are dropped, as
// the mail format asks: "=?UTF-8?B?YQ==?= =?UTF-8?B?Yg==?=" gives "ab". The lookahead keeps a
// blank that comes before plain text.
QString decodeWords(const QByteArray &value)
{
    static const QRegularExpression word(QStringLiteral("=\\?UTF-8\\?B\\?([A-Za-z0-9+/=]*)\\?=(\\s+(?==\\?))?"),
                                         QRegularExpression::CaseInsensitiveOption);
    QString v = QString::fromUtf8(value);
    QString out;
    qsizetype at = 0;
    auto it = word.globalMatch(v);
    while (it.hasNext()) {
        const auto m = it.next();
        out += v.mid(at, m.capturedStart() - at);
        out += QString::fromUtf8(QByteArray::fromBase64(m.captured(1).toLatin1()));
        at = m.capturedEnd();
    }
    return out + v.mid(at);
}

} // namespace

QString SmtpSink::header(const QByteArray &data, const QByteArray &name)
{
    for (const QByteArray &line : headerLines(data)) {
        const qsizetype colon = line.indexOf(':');
        // Names are compared without regard to case, and the first header of that name wins when
        // it is repeated.
        if (colon > 0 && line.left(colon).compare(name, Qt::CaseInsensitive) == 0)
            return decodeWords(line.mid(colon + 1).trimmed());
    }
    return {};
}

QStringList SmtpSink::headerNames(const QByteArray &data)
{
    QStringList out;
    // Repeated headers are listed each time, in the order of the mail, so a test can check for
    // duplicates.
    for (const QByteArray &line : headerLines(data))
        out << QString::fromLatin1(line.left(line.indexOf(':')));
    return out;
}

// Decodes the body as quoted-printable without looking at the mail's headers, so it is meant for
// mails sent in that encoding.
QString SmtpSink::body(const QByteArray &data)
{
    QByteArray text = data;
    text.replace("\r\n", "\n");
    const qsizetype start = text.indexOf("\n\n");
    QByteArray qp = start < 0 ? QByteArray() : text.mid(start + 2);
    // Joins soft line breaks, where a "=" at the end of a line means that the line goes on. This
    // relies on the line ends unified above.
    qp.replace("=\n", "");
    QByteArray raw;
    for (qsizetype i = 0; i < qp.size(); ++i) {
        if (qp[i] == '=' && i + 2 < qp.size() + 1) {
            // Bytes are collected before the UTF-8 decoding because one character may span several
            // escapes: "=C3=A9" becomes two bytes and then a single "é".
            raw += char(qp.mid(i + 1, 2).toInt(nullptr, 16));
            i += 2;
        } else {
            raw += qp[i];
        }
    }
    QString out = QString::fromUtf8(raw);
    // Drops all line breaks at the end, so that a test can compare the text without regard to how
    // the mail was closed.
    while (out.endsWith(u'\n'))
        out.chop(1);
    return out;
}
