#pragma once
// The database connections of the server's threads, each with a way to stop the statement
// it runs from another thread (sqlite3_interrupt, a PostgreSQL cancel request). At shutdown
// interruptAll() stops every running statement, and stopping() tells each connection to
// start no new one, so that busy workers give their calls back within moments.
//
// A connection registers for as long as it is open: Storage does for its own, and any other
// connection a call opens (a report's, say) adds its own interrupt the same way.

#include <atomic>
#include <functional>
#include <list>
#include <mutex>

namespace server {

class StatementInterrupts {
public:
    // Called from another thread while the connection is open; must not block for long.
    using Interrupt = std::function<void()>;

    // Keeps an interrupt registered until it goes. Remove it before closing its connection.
    class Registration {
    public:
        Registration() = default;
        Registration(Registration &&other) noexcept;
        Registration &operator=(Registration &&other) noexcept;
        ~Registration();
        void reset();

    private:
        friend class StatementInterrupts;
        Registration(StatementInterrupts *owner, std::list<Interrupt>::iterator entry) : m_owner(owner), m_entry(entry)
        {
        }
        StatementInterrupts *m_owner = nullptr;
        std::list<Interrupt>::iterator m_entry;
    };

    StatementInterrupts() = default;
    StatementInterrupts(const StatementInterrupts &) = delete;
    StatementInterrupts &operator=(const StatementInterrupts &) = delete;

    [[nodiscard]] Registration add(Interrupt interrupt);
    // Sets stopping() and interrupts every statement running now. Repeat it: a statement that
    // began just before may have missed the first.
    void interruptAll();
    bool stopping() const;

private:
    mutable std::mutex m_mutex;
    std::list<Interrupt> m_interrupts;
    std::atomic<bool> m_stopping{false};
};

} // namespace server
