#pragma once
// The server's log: one line per call, plus events. Holds no argument values, passwords or
// tokens; callers pass only what may be read by whoever reads the log. Each line is written
// out before call() or event() returns, so none is lost when the process ends.
//
// Lines go to stderr, or to a file (log/file) that reopen() opens anew after logrotate has
// moved it. The text format is "TIME text"; the JSON format one object per line with the keys
// time, level, event, operator, peer, module, method, duration (ms), outcome, null where a key
// does not apply. On the journal (stderr that JOURNAL_STREAM names) each line starts with its
// syslog level, "<6>", and a text line leaves the time to the journal.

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
    enum class Format { Text, Json };
    enum class Level { Error = 3, Warning = 4, Info = 6 }; // the syslog priorities

    explicit CallLog(FILE *out = stderr) : m_out(out) {}
    ~CallLog();
    CallLog(const CallLog &) = delete;
    CallLog &operator=(const CallLog &) = delete;

    void setFormat(Format format) { m_format = format; }
    void setJournal(bool journal) { m_journal = journal; }
    // Appends to path from now on (created 0640). Throws std::runtime_error when it cannot.
    void openFile(const QString &path);
    // Opens the file again by its name (after a rename by logrotate); false, with why, when it
    // cannot: the lines then keep going where they went. True without a file.
    bool reopen(QString *why = nullptr);

    // True when stderr is the journal's stream (JOURNAL_STREAM holds its device and inode).
    static bool stderrIsJournal();

    // time module.method operator=OP [peer=ADDR] 1.234ms outcome (ok or the error code)
    void call(const QString &module, const QString &method, const QString &operatorCode, double milliseconds,
              const QString &outcome, const QString &peer = {});
    void event(const QString &text, Level level = Level::Info);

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
    void write(const QByteArray &body, Level level);
    void writeRefusals(const QString &peer, const Refusals &r, qint64 now); // under m_refusalsMutex

    QMutex m_mutex; // m_out, m_file and the writes
    FILE *m_out;
    FILE *m_file = nullptr; // m_out when the log goes to a file
    QString m_path;
    Format m_format = Format::Text;
    bool m_journal = false;
    QMutex m_refusalsMutex;
    QHash<QString, Refusals> m_refusals;
    int m_interval = 60;
    Metrics *m_metrics = nullptr;
};

} // namespace server
