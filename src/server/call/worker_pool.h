#pragma once
// Threads that run the calls not marked quick, each with its own database connection, opened on first use and
// closed on that thread when the pool stops.

#include "server/settings.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace server {

class CallLog;
class StatementInterrupts;
class Storage;

class WorkerPool {
public:
    // storage is null when the thread cannot reach the database right now.
    using Task = std::function<void(Storage *storage)>;

    // maxQueued: tasks that may wait for a thread; 0 for no bound. niceness: the threads'
    // scheduling niceness (0 to 19), above the process's, so that other threads come first.
    // interrupts (may be null) lets the shutdown stop the statements the threads run.
    WorkerPool(const DatabaseSettings &database, int threads, CallLog &log, int maxQueued = 0,
               const QString &name = QStringLiteral("worker"), int niceness = 0,
               StatementInterrupts *interrupts = nullptr);
    ~WorkerPool(); // stop()
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    // False (and the task dropped) when the queue is full or the pool stopped.
    bool post(Task task);
    // Runs the tasks already posted, then ends the threads. Posting afterwards is a no-op.
    void stop();
    // Tasks waiting for a thread just now.
    qsizetype queued();

private:
    void run(int index);

    DatabaseSettings m_database;
    CallLog &m_log;
    const int m_maxQueued;
    const QString m_name;
    const int m_niceness;
    StatementInterrupts *const m_interrupts;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Task> m_tasks;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

} // namespace server
