/*
 * Keeps a list of callbacks, one per registration, through which another thread can stop running
 * statements. add() returns a Registration that removes its entry when it is reset, assigned over
 * or destroyed. The callbacks run with the mutex held, so one that called add() or reset() on the
 * same object would deadlock.
 */
#include "server/storage/statement_interrupts.h"

#include <utility>

namespace server {

// A std::list keeps its entries in place, so the iterator stays good while others come and go; the
// emptied m_owner makes the source's reset() do nothing.
StatementInterrupts::Registration::Registration(Registration &&other) noexcept
    : m_owner(std::exchange(other.m_owner, nullptr)),
      m_entry(other.m_entry)
{
}

StatementInterrupts::Registration &StatementInterrupts::Registration::operator=(Registration &&other) noexcept
{
    if (this != &other) {
        // The old entry goes first, or nothing could remove it later.
        reset();
        m_owner = std::exchange(other.m_owner, nullptr);
        m_entry = other.m_entry;
    }
    return *this;
}

StatementInterrupts::Registration::~Registration() { reset(); }

void StatementInterrupts::Registration::reset()
{
    if (!m_owner)
        return;
    // waits for an interruptAll() in progress, so the interrupt never outlives its connection
    std::lock_guard lock(m_owner->m_mutex);
    m_owner->m_interrupts.erase(m_entry);
    m_owner = nullptr;
}

StatementInterrupts::Registration StatementInterrupts::add(Interrupt interrupt)
{
    std::lock_guard lock(m_mutex);
    m_interrupts.push_back(std::move(interrupt));
    return Registration(this, std::prev(m_interrupts.end()));
}

void StatementInterrupts::interruptAll()
{
    std::lock_guard lock(m_mutex);
    m_stopping = true;
    for (const Interrupt &interrupt : m_interrupts)
        interrupt();
}

bool StatementInterrupts::stopping() const { return m_stopping.load(std::memory_order_relaxed); }

} // namespace server
