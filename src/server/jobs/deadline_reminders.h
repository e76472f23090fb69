#pragma once
// Deadline reminders: the operators of a branch whose planning parameters set
// NRDIAAVISOAPROV (N > 0) get, once a day, one mail listing the branch's menus that are
// not approved yet and whose limit date (DTLIMAPROVFILI) is today or within N days.
//
// A round claims each operator's day in AVISOAPROV before sending (the key lets only one
// server of several claim it), marks it sent once the SMTP server took the mail and deletes
// the claim when it did not, so that a later round tries again. A claim left by a server
// that died while sending is taken over once it is older than two SMTP timeouts and a
// minute.

#include "server/call/call_context.h"
#include "wire/value.h"

#include <QTimer>

#include <atomic>

namespace server {

class CallLog;
class Dispatcher;
class Storage;
class WorkerPool;
struct Settings;

namespace reminders {

struct RoundResult {
    int sent = 0;
    int failed = 0;    // not sent (SMTP refused or unreachable, unusable address): tried again next round
    int elsewhere = 0; // claimed by another round (another server)
};

// Why this server sends no reminders (no SMTP server, no sender, interval 0); empty when it does.
QString offReason(const Settings &settings);

// The date-time the round takes as now: the system clock, or the clock file's text
// (yyyy-MM-dd or yyyy-MM-ddTHH:mm:ss); invalid when the file cannot be read or parsed.
QDateTime now(const Settings &settings);

// One round for the day of now(settings). stop, when set, ends it between two operators.
// Throws StorageError when the menus cannot be read.
RoundResult runRound(Storage &storage, const Settings &settings, CallLog &log, const std::atomic<bool> *stop = nullptr);

// Server.runReminders () -> [sent, failed, elsewhere]: one round now, for the tests.
void registerTestMethod(Dispatcher &dispatcher, const Settings &settings);

// Runs a round on the worker pool every settings.reminderInterval seconds, one at a time.
class Scheduler {
public:
    Scheduler(const Settings &settings, WorkerPool &pool, CallLog &log);
    void start(); // logs whether reminders are on
    void stop();  // a round in flight ends after its current operator

private:
    void tick();

    const Settings &m_settings;
    WorkerPool &m_pool;
    CallLog &m_log;
    QTimer m_timer;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_running{false};
};

} // namespace reminders
} // namespace server
