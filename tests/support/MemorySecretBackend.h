#pragma once

#include "core/Keychain.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

namespace qw {

// The keychain's items in memory, for tests and the gallery, with hooks for a failing, slow or
// prompting keychain.
class MemorySecretBackend final : public SecretBackend {
public:
    int add(const QString &service, const QString &account, const QByteArray &data) override;
    int update(const QString &service, const QString &account, const QByteArray &data) override;
    int copy(const QString &service, const QString &account, QByteArray &data) override;
    int remove(const QString &service, const QString &account) override;
    // A call held as on an open prompt answers at once, not available.
    void close() override;
    // Test hook: every primitive answers this status instead of working.
    void failWith(std::optional<int> status);
    // Test hook for an open unlock prompt: from now on each call waits until `answer`; then it
    // answers `status`, or works (whatever `failWith` says) when none is given.
    void holdAnswers();
    void answer(std::optional<int> status);
    // Test hook for a keyring whose unlock prompt the user dismisses on each write: from now on
    // add and update answer `status` (none: they work again), each such answer counted.
    void refuseWrites(std::optional<int> status);
    int refusedWrites() const;
    // Test hook for a slow keychain: each call takes this long (on the store's worker).
    void slowDown(std::chrono::milliseconds perCall);
    int waitingCalls() const;
    int calls() const;

private:
    int answerOrWork(const std::function<int()> &work);
    std::optional<int> writeRefusal();
    mutable std::mutex m_mutex;
    std::condition_variable m_answered;
    std::map<std::pair<QString, QString>, QByteArray> m_items;
    std::optional<int> m_fail;
    bool m_holding = false;
    bool m_cancelled = false;
    std::optional<int> m_heldAnswer;
    std::chrono::milliseconds m_perCall{0};
    int m_waiting = 0;
    int m_calls = 0;
    std::optional<int> m_refuseWrites;
    int m_refused = 0;
};

} // namespace qw
