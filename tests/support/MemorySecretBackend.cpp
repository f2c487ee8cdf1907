/*
 * Keeps secrets in a map keyed by service and account, and lets a test decide how each call ends.
 * Add and update first ask for a write refusal; then, like copy and remove, they pass their map
 * work to one gate that applies the delay, the hold and the fixed failure in that order. Calls are
 * expected from one thread while a test steers from another, so all state sits under one mutex and
 * a condition variable wakes the held calls.
 */
#include "MemorySecretBackend.h"

#include <thread>

namespace qw {

// The work runs with the mutex held, so it may touch the items but must not call a method that
// locks again.
int MemorySecretBackend::answerOrWork(const std::function<int()> &work)
{
    std::unique_lock lock(m_mutex);
    ++m_calls;
    if (m_perCall.count() > 0) {
        // The sleep happens unlocked, so the hooks and counters still answer while a slow call is
        // under way.
        lock.unlock();
        std::this_thread::sleep_for(m_perCall);
        lock.lock();
    }
    if (m_holding) {
        ++m_waiting;
        m_answered.wait(lock, [this] { return !m_holding || m_cancelled; });
        --m_waiting;
        if (m_cancelled)
            return KeychainStatus::notAvailable; // left at exit
        // Decided before the fixed failure below: after failWith(x) and holdAnswers(),
        // answer(none) lets the held call do its work.
        if (m_heldAnswer)
            return *m_heldAnswer;
        return work();
    }
    if (m_fail)
        return *m_fail;
    return work();
}

// Takes and releases the lock itself, because the gate that follows locks the same non-recursive
// mutex. A refused write skips delay and hold but still counts as a call.
std::optional<int> MemorySecretBackend::writeRefusal()
{
    std::lock_guard lock(m_mutex);
    if (m_refuseWrites) {
        ++m_calls;
        ++m_refused;
    }
    return m_refuseWrites;
}

int MemorySecretBackend::add(const QString &service, const QString &account, const QByteArray &data)
{
    if (const std::optional<int> refused = writeRefusal())
        return *refused;
    return answerOrWork([&] {
        auto [it, inserted] = m_items.try_emplace({service, account}, data);
        return inserted ? KeychainStatus::success : KeychainStatus::duplicateItem;
    });
}

int MemorySecretBackend::update(const QString &service, const QString &account, const QByteArray &data)
{
    if (const std::optional<int> refused = writeRefusal())
        return *refused;
    return answerOrWork([&] {
        auto it = m_items.find({service, account});
        if (it == m_items.end())
            return KeychainStatus::itemNotFound;
        it->second = data;
        return KeychainStatus::success;
    });
}

int MemorySecretBackend::copy(const QString &service, const QString &account, QByteArray &data)
{
    return answerOrWork([&] {
        auto it = m_items.find({service, account});
        if (it == m_items.end())
            return KeychainStatus::itemNotFound;
        data = it->second;
        return KeychainStatus::success;
    });
}

int MemorySecretBackend::remove(const QString &service, const QString &account)
{
    return answerOrWork([&] {
        return m_items.erase({service, account}) ? KeychainStatus::success : KeychainStatus::itemNotFound;
    });
}

void MemorySecretBackend::failWith(std::optional<int> status)
{
    std::lock_guard lock(m_mutex);
    m_fail = status;
}

void MemorySecretBackend::holdAnswers()
{
    std::lock_guard lock(m_mutex);
    m_holding = true;
    // Clears what an earlier close or answer left behind; otherwise the next held call would
    // return at once as not available.
    m_cancelled = false;
    m_heldAnswer.reset();
}

void MemorySecretBackend::answer(std::optional<int> status)
{
    {
        std::lock_guard lock(m_mutex);
        m_holding = false;
        m_heldAnswer = status;
    }
    m_answered.notify_all();
}

void MemorySecretBackend::close()
{
    {
        std::lock_guard lock(m_mutex);
        // With no hold open there is nobody to wake, and the backend goes on working as before.
        if (!m_holding)
            return;
        m_cancelled = true;
        m_holding = false;
    }
    m_answered.notify_all();
}

void MemorySecretBackend::slowDown(std::chrono::milliseconds perCall)
{
    std::lock_guard lock(m_mutex);
    m_perCall = perCall;
}

void MemorySecretBackend::refuseWrites(std::optional<int> status)
{
    std::lock_guard lock(m_mutex);
    m_refuseWrites = status;
}

int MemorySecretBackend::refusedWrites() const
{
    std::lock_guard lock(m_mutex);
    return m_refused;
}

int MemorySecretBackend::waitingCalls() const
{
    std::lock_guard lock(m_mutex);
    return m_waiting;
}

int MemorySecretBackend::calls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

} // namespace qw
