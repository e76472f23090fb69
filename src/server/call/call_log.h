#pragma once
// The server's log on stderr: one line per call, plus events. Holds no argument values,
// passwords or tokens; callers pass only what may be read by whoever reads the log.
// Each line is written out before call() or event() returns, so none is lost when the
// process ends.

#include <QByteArray>
#include <QMutex>
#include <QString>

#include <cstdio>

namespace server {

class CallLog {
public:
    explicit CallLog(FILE *out = stderr) : m_out(out) {}

    // time module.method operator=OP [peer=ADDR] 1.234ms outcome (ok or the error code)
    void call(const QString &module, const QString &method, const QString &operatorCode,
              double milliseconds, const QString &outcome, const QString &peer = {});
    void event(const QString &text);

private:
    void write(QByteArray &line);  // line holds room for the time stamp in front

    QMutex m_mutex;
    FILE *m_out;
};

} // namespace server
