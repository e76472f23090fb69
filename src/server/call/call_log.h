#pragma once
// The server's log on stderr: one line per call, plus events. Holds no argument values,
// passwords or tokens; callers pass only what may be read by whoever reads the log.
// Each line is written out before call() or event() returns, so none is lost when the
// process ends.

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <cstdio>

namespace server {

class Metrics;

class CallLog {
public:
    explicit CallLog(FILE *out = stderr) : m_out(out) {}

    // time module.method operator=OP [peer=ADDR] 1.234ms outcome (ok or the error code)
    void call(const QString &module, const QString &method, const QString &operatorCode, double milliseconds,
              const QString &outcome, const QString &peer = {});
    void event(const QString &text);

    // A refused login (wrong password, a wait or lock, a full queue): counted per peer and
    // written as one line per peer and interval, "refused logins: peer=ADDR count=N
    // operators=A,B in 60 s", so that a flood cannot fill the disk. The line of an interval is
    // written by the next refusal after it or by flushRefusedLogins.
    void refusedLogin(const QString &peer, const QString &operatorCode);
    // Writes the lines of the intervals that have ended; all of them with everything.
    void flushRefusedLogins(bool everything = false);
    void setRefusedLoginInterval(int seconds) { m_interval = seconds; }
    // Where what is logged is also counted; null (the default) for nowhere. Set before serving.
    void setMetrics(Metrics *metrics) { m_metrics = metrics; }
    Metrics *metrics() const { return m_metrics; }

private:
    struct Refusals {
        qint64 since = 0; // s since the epoch
        qint64 count = 0;
        QStringList operators; // the first few tried
    };
    void write(QByteArray &line); // line holds room for the time stamp in front
    void writeRefusals(const QString &peer, const Refusals &r, qint64 now); // under m_refusalsMutex

    QMutex m_mutex;
    FILE *m_out;
    QMutex m_refusalsMutex;
    QHash<QString, Refusals> m_refusals;
    int m_interval = 60;
    Metrics *m_metrics = nullptr;
};

} // namespace server
