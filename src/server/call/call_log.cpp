#include "server/call/call_log.h"

#include <cmath>
#include <ctime>

namespace server {

namespace {

// "2024-05-31T12:34:56.789Z "
constexpr qsizetype StampSize = 25;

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
            out.append(char(0xc0 | (u >> 6)));
            out.append(char(0x80 | (u & 0x3f)));
        } else {
            out.append(char(0xe0 | (u >> 12)));
            out.append(char(0x80 | ((u >> 6) & 0x3f)));
            out.append(char(0x80 | (u & 0x3f)));
        }
    }
}

} // namespace

void CallLog::call(const QString &module, const QString &method, const QString &operatorCode, double milliseconds,
                   const QString &outcome, const QString &peer)
{
    QByteArray line;
    line.reserve(StampSize + 3 * (module.size() + method.size() + operatorCode.size()) + 64);
    line.resize(StampSize);
    appendPrintable(line, module);
    line.append('.');
    appendPrintable(line, method);
    line.append(" operator=");
    appendPrintable(line, operatorCode);
    if (!peer.isEmpty()) {
        line.append(" peer=");
        appendPrintable(line, peer);
    }
    const qint64 micros = std::llround(qMax(0.0, milliseconds) * 1000.0);
    line.append(' ');
    line.append(QByteArray::number(micros / 1000));
    char fraction[6] = {'.', 0, 0, 0, 'm', 's'};
    appendDigits(fraction + 1, unsigned(micros % 1000), 3);
    line.append(fraction, sizeof fraction);
    line.append(' ');
    line.append(outcome.toUtf8());
    write(line);
}

void CallLog::event(const QString &text)
{
    QByteArray line(StampSize, ' ');
    line.append(text.toUtf8());
    write(line);
}

namespace {
constexpr int OperatorsShown = 5;
// peers counted at once; more are counted together, so that a flood from many addresses
// cannot make the table grow without bound
constexpr qsizetype MaxPeers = 10000;
} // namespace

void CallLog::refusedLogin(const QString &peer, const QString &operatorCode)
{
    const qint64 now = std::time(nullptr);
    QMutexLocker lock(&m_refusalsMutex);
    QString key = peer.isEmpty() ? QStringLiteral("-") : peer;
    if (!m_refusals.contains(key) && m_refusals.size() >= MaxPeers)
        key = QStringLiteral("others");
    Refusals &r = m_refusals[key];
    if (r.count > 0 && now - r.since >= m_interval) {
        writeRefusals(key, r, now);
        r = Refusals();
    }
    if (r.count++ == 0)
        r.since = now;
    QString shown = operatorCode.left(12);
    if (shown.isEmpty())
        shown = QStringLiteral("-");
    if (r.operators.size() < OperatorsShown && !r.operators.contains(shown))
        r.operators << shown;
}

void CallLog::flushRefusedLogins(bool everything)
{
    const qint64 now = std::time(nullptr);
    QMutexLocker lock(&m_refusalsMutex);
    for (auto it = m_refusals.begin(); it != m_refusals.end();) {
        if (everything || now - it->since >= m_interval) {
            writeRefusals(it.key(), *it, now);
            it = m_refusals.erase(it);
        } else {
            ++it;
        }
    }
}

void CallLog::writeRefusals(const QString &peer, const Refusals &r, qint64 now)
{
    QByteArray line(StampSize, ' ');
    line.append("refused logins: peer=");
    appendPrintable(line, peer);
    line.append(" count=" + QByteArray::number(r.count) + " operators=");
    for (qsizetype i = 0; i < r.operators.size(); ++i) {
        if (i > 0)
            line.append(',');
        appendPrintable(line, r.operators[i]);
    }
    line.append(" in " + QByteArray::number(qMax<qint64>(1, now - r.since)) + " s");
    write(line);
}

void CallLog::write(QByteArray &line)
{
    writeStamp(line.data());
    line.append('\n');
    QMutexLocker lock(&m_mutex);
    std::fwrite(line.constData(), 1, size_t(line.size()), m_out);
    std::fflush(m_out);
}

} // namespace server
