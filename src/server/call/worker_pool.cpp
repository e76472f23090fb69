#include "server/call/worker_pool.h"

#include "server/call/call_log.h"
#include "server/storage/statement_interrupts.h"
#include "server/storage/storage.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include <sys/resource.h>
#include <unistd.h>

namespace server {

WorkerPool::WorkerPool(const DatabaseSettings &database, int threads, CallLog &log, int maxQueued, const QString &name,
                       int niceness, StatementInterrupts *interrupts)
    : m_database(database),
      m_log(log),
      m_maxQueued(maxQueued),
      m_name(name),
      m_niceness(niceness),
      m_interrupts(interrupts)
{
    for (int i = 0; i < threads; ++i)
        m_threads.emplace_back([this, i] { run(i); });
}

WorkerPool::~WorkerPool() { stop(); }

bool WorkerPool::post(Task task)
{
    {
        std::lock_guard lock(m_mutex);
        // False means the task was not taken and will not run. The limit counts waiting tasks, not
        // running ones; 0 means no limit.
        if (m_stopping || (m_maxQueued > 0 && qsizetype(m_tasks.size()) >= m_maxQueued))
            return false;
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
    return true;
}

qsizetype WorkerPool::queued()
{
    std::lock_guard lock(m_mutex);
    return qsizetype(m_tasks.size());
}

// Returns once the queued tasks are done and the threads have ended. The destructor may call it
// again, as no threads are left then. A task must not call it, since its thread would wait for
// itself.
void WorkerPool::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread &t : m_threads) {
        if (t.joinable())
            t.join();
    }
    m_threads.clear();
}

void WorkerPool::run(int index)
{
    const QString connectionName =
        QStringLiteral("planning-%1-%2-%3").arg(m_name).arg(quintptr(this), 0, 16).arg(index);
    // Linux applies a thread id's niceness to that thread alone
    if (m_niceness > 0
        && ::setpriority(PRIO_PROCESS, id_t(::gettid()), ::getpriority(PRIO_PROCESS, 0) + m_niceness) != 0)
        m_log.event(QStringLiteral("%1 thread %2: cannot lower its priority: %3")
                        .arg(m_name)
                        .arg(index)
                        .arg(QString::fromLocal8Bit(std::strerror(errno))));
    std::unique_ptr<Storage> storage;
    for (;;) {
        Task task;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
            if (m_tasks.empty())
                break;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        // a connection opened now, while the server stops, could run nothing
        if (!storage && !(m_interrupts && m_interrupts->stopping())) {
            try {
                storage = std::make_unique<Storage>(m_database, connectionName, m_interrupts);
            } catch (const StorageError &e) {
                m_log.event(QString::fromUtf8(e.what()), CallLog::Level::Error);
            }
        }
        task(storage.get());
        if (storage && !storage->healthy())
            storage.reset();
    }
}

} // namespace server
