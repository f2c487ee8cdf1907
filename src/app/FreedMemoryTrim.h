#pragma once

#include "WindowMemory.h"

#include <QObject>

#include <chrono>
#include <functional>

namespace qw {

class Sleeper;

// One trim once what the user left has gone: screens and pages are deleted after they are
// left, and a page that held the whole history leaves several MiB of freed heap behind.
// Requests within the settle delay share one trim.
class FreedMemoryTrim final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds settleDelay{2000};

    explicit FreedMemoryTrim(Sleeper &sleeper, std::function<void()> trim = giveBackMemoryAtRest,
                             QObject *parent = nullptr);
    void schedule();
    int trims() const { return m_trims; }

private:
    Sleeper &m_sleeper;
    std::function<void()> m_trim;
    quint64 m_latest = 0;
    int m_trims = 0;
};

} // namespace qw
