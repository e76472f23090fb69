/*
 * Writes the server's log as text or JSON, one line per entry, to a stream that may be a file it
 * owns. Calls and events build a body and hand it to write, which adds the time or journal prefix
 * and outputs the line under m_mutex. Refused logins are instead counted per peer under
 * m_refusalsMutex and written as summaries, when a later refusal finds the interval over or when
 * flushRefusedLogins runs. A summary is written with m_refusalsMutex held, so the lock order is
 * m_refusalsMutex first, then m_mutex.
 */
#include "server/call/call_log.h"

#include <QFile>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace server {

namespace {

// "2024-05-31T12:34:56.789Z "
constexpr qsizetype StampSize = 25;

// Fills from the right with leading zeros and writes no terminator: 7 in width 3 gives "007".
// Higher digits that do not fit are dropped.
void appendDigits(char *p, unsigned value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        p[i] = char('0' + value % 10);
        value /= 10;
    }
}

// The time stamp in UTC with milliseconds, formatted by hand: QDateTime::toString cost
// more than the rest of a quick call's work.
void writeStamp(char *p)
{
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    tm t;
    gmtime_r(&now.tv_sec, &t);
    appendDigits(p, unsigned(t.tm_year + 1900), 4);
    p[4] = '-';
    appendDigits(p + 5, unsigned(t.tm_mon + 1), 2);
    p[7] = '-';
    appendDigits(p + 8, unsigned(t.tm_mday), 2);
    p[10] = 'T';
    appendDigits(p + 11, unsigned(t.tm_hour), 2);
    p[13] = ':';
    appendDigits(p + 14, unsigned(t.tm_min), 2);
    p[16] = ':';
    appendDigits(p + 17, unsigned(t.tm_sec), 2);
    p[19] = '.';
    appendDigits(p + 20, unsigned(now.tv_nsec / 1000000), 3);
    p[23] = 'Z';
    p[24] = ' ';
}

// A name from the wire must not break the one-line-per-call format: at most 80 characters,
// each blank or unprintable one (a lone surrogate too) written as '?'.
void appendPrintable(QByteArray &out, const QString &s)
{
    if (s.isEmpty()) {
        out.append('-');
        return;
    }
    const qsizetype n = qMin<qsizetype>(s.size(), 80);
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = s[i];
        const char16_t u = c.unicode();
        if (u > 0x20 && u < 0x7f) {
            out.append(char(u));
        } else if (u < 0x80 || !c.isPrint() || c.isSpace()) {
            out.append('?');
        } else if (u < 0x800) {
            // UTF-8 by hand, two bytes here and three below: U+00E9 becomes C3 A9.
            out.append(char(0xc0 | (u >> 6)));
            out.append(char(0x80 | (u & 0x3f)));
        } else {
            out.append(char(0xe0 | (u >> 12)));
            out.append(char(0x80 | ((u >> 6) & 0x3f)));
            out.append(char(0x80 | (u & 0x3f)));
        }
    }
}

// Text from the server's own messages (which may quote a database's or a peer's error text)
// on one line: a control character becomes a blank.
void appendOneLine(QByteArray &out, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    // Bytes of a multibyte UTF-8 character are 0x80 or above, so testing single bytes cannot
    // damage one.
    for (char c : bytes)
        out.append((uchar(c) < 0x20 || c == 0x7f) ? ' ' : c);
}

// A JSON string; at most cap characters of it when cap >= 0 (names from the wire).
void appendJson(QByteArray &out, const QString &s, qsizetype cap = -1)
{
    static const char hex[] = "0123456789abcdef";
    out.append('"');
    // Cut before the conversion, so that the cap cannot split a character's UTF-8 bytes.
    const QByteArray bytes = (cap >= 0 ? s.left(cap) : s).toUtf8();
    for (char c : bytes) {
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default:
            if (uchar(c) < 0x20 || c == 0x7f) {
                out.append("\\u00");
                out.append(hex[uchar(c) >> 4]);
                out.append(hex[uchar(c) & 15]);
            } else {
                out.append(c);
            }
        }
    }
    out.append('"');
}

// "key":"value", or "key":null for an empty value
void appendMember(QByteArray &out, const char *key, const QString &value, qsizetype cap = -1)
{
    // Starts with a comma, so another member must already stand in the object; jsonHead writes
    // "level" by hand for that reason.
    out.append(",\"");
    out.append(key);
    out.append("\":");
    if (value.isEmpty())
        out.append("null");
    else
        appendJson(out, value, cap);
}

const char *levelName(CallLog::Level level)
{
    switch (level) {
    case CallLog::Level::Error: return "error";
    case CallLog::Level::Warning: return "warning";
    case CallLog::Level::Info: break;
    }
    return "info";
}

// The members after "time": level and event, then the ones of a call.
QByteArray jsonHead(CallLog::Level level, const QString &event)
{
    // No opening brace: write puts it, with "time", before this text and closes the object after
    // the body.
    QByteArray out;
    out.reserve(160 + event.size());
    out.append("\"level\":\"");
    out.append(levelName(level));
    out.append('"');
    appendMember(out, "event", event);
    return out;
}

// The keys of a call that an event has no value for.
constexpr const char *NoCallMembers =
    ",\"operator\":null,\"peer\":null,\"module\":null,\"method\":null,\"duration\":null,\"outcome\":null";

// at most this many characters of a name from the wire
constexpr qsizetype NameCap = 80;

} // namespace

CallLog::~CallLog()
{
    // Only the file opened here is closed; m_out may point to a stream this object does not own.
    if (m_file)
        std::fclose(m_file);
}

// The new file is opened completely before the old one is touched, so a failure throws and logging
// goes on to the old stream.
void CallLog::openFile(const QString &path)
{
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0640);
    FILE *file = fd >= 0 ? ::fdopen(fd, "a") : nullptr;
    if (!file) {
        // Read before close, which could overwrite errno.
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error(QStringLiteral("cannot open the log file %1: %2").arg(path, why).toStdString());
    }
    // The swap shares the mutex with write, so no thread can be writing to the file that is closed
    // here.
    QMutexLocker lock(&m_mutex);
    if (m_file)
        std::fclose(m_file);
    m_file = file;
    m_out = file;
    m_path = path;
}

// Opens the same path again, which creates a new file if the old one was renamed. On failure it
// returns false with the reason and the old file stays in use.
bool CallLog::reopen(QString *why)
{
    QString path;
    {
        // The path is copied in its own scope because openFile takes the same mutex.
        QMutexLocker lock(&m_mutex);
        path = m_path;
    }
    // No file was opened by path, so there is nothing to reopen and that counts as success.
    if (path.isEmpty())
        return true;
    try {
        openFile(path);
    } catch (const std::runtime_error &e) {
        if (why)
            *why = QString::fromUtf8(e.what());
        return false;
    }
    return true;
}

// systemd sets JOURNAL_STREAM to "device:inode" of the stream it connected. Comparing both with
// the actual stderr matters because the variable is inherited even when stderr has since been
// redirected.
bool CallLog::stderrIsJournal()
{
    const QByteArray stream = qgetenv("JOURNAL_STREAM");
    const qsizetype colon = stream.indexOf(':');
    if (colon <= 0)
        return false;
    bool devOk = false, inoOk = false;
    const qulonglong dev = stream.left(colon).toULongLong(&devOk);
    const qulonglong ino = stream.mid(colon + 1).toULongLong(&inoOk);
    struct stat st {};
    return devOk && inoOk && ::fstat(STDERR_FILENO, &st) == 0 && qulonglong(st.st_dev) == dev
        && qulonglong(st.st_ino) == ino;
}

void CallLog::call(const QString &module, const QString &method, const QString &operatorCode, double milliseconds,
                   const QString &outcome, const QString &peer)
{
    // Rounded to whole microseconds before splitting, so a carry reaches the milliseconds: 12.3456
    // gives 12346 and prints 12.346, and 0.9996 prints 1.000. Negative durations count as zero.
    const qint64 micros = std::llround(qMax(0.0, milliseconds) * 1000.0);
    char fraction[4] = {'.', 0, 0, 0};
    appendDigits(fraction + 1, unsigned(micros % 1000), 3);
    QByteArray line;
    if (m_format == Format::Json) {
        line = jsonHead(Level::Info, QStringLiteral("call"));
        appendMember(line, "operator", operatorCode, NameCap);
        appendMember(line, "peer", peer, NameCap);
        appendMember(line, "module", module, NameCap);
        appendMember(line, "method", method, NameCap);
        line.append(",\"duration\":");
        line.append(QByteArray::number(micros / 1000));
        line.append(fraction, sizeof fraction);
        appendMember(line, "outcome", outcome);
        write(line, Level::Info);
        return;
    }
    // A UTF-16 unit takes at most three bytes in UTF-8.
    line.reserve(3 * (module.size() + method.size() + operatorCode.size()) + 64);
    appendPrintable(line, module);
    line.append('.');
    appendPrintable(line, method);
    line.append(" operator=");
    appendPrintable(line, operatorCode);
    if (!peer.isEmpty()) {
        line.append(" peer=");
        appendPrintable(line, peer);
    }
    line.append(' ');
    line.append(QByteArray::number(micros / 1000));
    line.append(fraction, sizeof fraction);
    line.append("ms ");
    line.append(outcome.toUtf8());
    write(line, Level::Info);
}

// In the text form the level appears only as the journal's prefix; in JSON it is also a member.
// The call members are written as null so that events and calls have the same keys.
void CallLog::event(const QString &text, Level level)
{
    QByteArray line;
    if (m_format == Format::Json) {
        line = jsonHead(level, text);
        line.append(NoCallMembers);
    } else {
        appendOneLine(line, text);
    }
    write(line, level);
}

namespace {
constexpr int OperatorsShown = 5;
// peers counted at once; more are counted together, so that a flood from many addresses
// cannot make the table grow without bound
constexpr qsizetype MaxPeers = 10000;
} // namespace

// Counts a refusal without writing it at once. With an interval of 60, refusals at seconds 100,
// 130 and 165 make the third write "count=2 ... in 65 s" and start a new count of 1 at 165.
void CallLog::refusedLogin(const QString &peer, const QString &operatorCode)
{
    const qint64 now = std::time(nullptr);
    QMutexLocker lock(&m_refusalsMutex);
    QString key = peer.isEmpty() ? QStringLiteral("-") : peer;
    // A peer already in the table keeps its own entry when the table is full; only new ones share
    // "others", which adds at most one entry beyond the limit.
    if (!m_refusals.contains(key) && m_refusals.size() >= MaxPeers)
        key = QStringLiteral("others");
    Refusals &r = m_refusals[key];
    // The count test skips an entry just created by operator[], which has no start time yet.
    if (r.count > 0 && now - r.since >= m_interval) {
        writeRefusals(key, r, now);
        r = Refusals();
    }
    if (r.count++ == 0)
        r.since = now;
    QString shown = operatorCode.left(12);
    if (shown.isEmpty())
        shown = QStringLiteral("-");
    // Further operators still raise the count; only their codes are left out.
    if (r.operators.size() < OperatorsShown && !r.operators.contains(shown))
        r.operators << shown;
}

// Writes and removes the entries whose interval is over, or all of them when everything is set.
// Without such calls, the count of a peer that stops trying would stay unwritten and keep its
// place in the table.
void CallLog::flushRefusedLogins(bool everything)
{
    const qint64 now = std::time(nullptr);
    QMutexLocker lock(&m_refusalsMutex);
    for (auto it = m_refusals.begin(); it != m_refusals.end();) {
        if (everything || now - it->since >= m_interval) {
            writeRefusals(it.key(), *it, now);
            // erase returns the next entry, so the iterator advances in only one of the two
            // branches.
            it = m_refusals.erase(it);
        } else {
            ++it;
        }
    }
}

void CallLog::writeRefusals(const QString &peer, const Refusals &r, qint64 now)
{
    const QByteArray count = QByteArray::number(r.count);
    // At least 1, since the refusals may fall within one second or the system clock may have been
    // set back.
    const QByteArray seconds = QByteArray::number(qMax<qint64>(1, now - r.since));
    QByteArray line;
    if (m_format == Format::Json) {
        line = jsonHead(Level::Warning, QStringLiteral("refused logins"));
        line.append(",\"operator\":null");
        appendMember(line, "peer", peer, NameCap);
        line.append(",\"module\":null,\"method\":null,\"duration\":null,\"outcome\":\"refused\",\"count\":" + count
                    + ",\"seconds\":" + seconds + ",\"operators\":[");
        for (qsizetype i = 0; i < r.operators.size(); ++i) {
            if (i > 0)
                line.append(',');
            // No cap is needed, as refusedLogin already cut the codes to 12 characters.
            appendJson(line, r.operators[i]);
        }
        line.append(']');
    } else {
        line.append("refused logins: peer=");
        appendPrintable(line, peer);
        line.append(" count=" + count + " operators=");
        for (qsizetype i = 0; i < r.operators.size(); ++i) {
            if (i > 0)
                line.append(',');
            appendPrintable(line, r.operators[i]);
        }
        line.append(" in " + seconds + " s");
    }
    write(line, Level::Warning);
}

// Text: "TIME body", on the journal "<L>body"; JSON: {"time":"TIME",body}, on the journal
// after "<L>" too.
void CallLog::write(const QByteArray &body, Level level)
{
    char stamp[StampSize];
    // Taken before the lock, so lines from two threads may stand slightly out of time order.
    writeStamp(stamp);
    QByteArray line;
    line.reserve(body.size() + StampSize + 16);
    if (m_journal) {
        line.append('<');
        // A single digit, so the values of Level must stay within 0 to 9; the journal reads it as
        // the line's priority.
        line.append(char('0' + int(level)));
        line.append('>');
    }
    if (m_format == Format::Json) {
        line.append("{\"time\":\"");
        // Without the stamp's trailing blank, which only the text form needs.
        line.append(stamp, StampSize - 1);
        line.append("\",");
        line.append(body);
        line.append('}');
    } else {
        // The journal records its own time for each line.
        if (!m_journal)
            line.append(stamp, StampSize);
        line.append(body);
    }
    line.append('\n');
    QMutexLocker lock(&m_mutex);
    // The whole line goes out in one call under the lock, so lines of different threads do not
    // mix; the flush keeps it from waiting in the buffer.
    std::fwrite(line.constData(), 1, size_t(line.size()), m_out);
    std::fflush(m_out);
}

} // namespace server
