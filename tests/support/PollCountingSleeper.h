#pragma once

#include "core/Async.h"

#include <memory>
#include <optional>

namespace qw::test {

// The real clock and the real alarm, counting the monitor's periodic waits: those of `poll`
// (without one, of any alarm's period), begun and run out. A pass is through when the wait
// after it begins; "within one pass" is a count of waits run out, never a time.
class PollCountingSleeper final : public Sleeper {
public:
    explicit PollCountingSleeper(std::optional<std::chrono::milliseconds> poll = std::nullopt) : m_poll(poll) {}
    QCoro::Task<bool> sleep(std::chrono::milliseconds d, CancellationToken token = {}) override
    {
        const bool counted = m_poll && d == *m_poll;
        if (counted)
            ++pollsBegun;
        const bool completed = co_await RealSleeper::shared().sleep(d, token);
        if (completed && counted)
            ++pollsRunOut;
        co_return completed;
    }
    std::chrono::milliseconds now() const override { return RealSleeper::shared().now(); }
    std::shared_ptr<Alarm> makeAlarm(std::chrono::milliseconds period) override
    {
        std::shared_ptr<Alarm> real = RealSleeper::shared().makeAlarm(period);
        if (m_poll && period != *m_poll)
            return real;
        return std::make_shared<Counting>(std::move(real), period, this);
    }
    int pollsBegun = 0;
    int pollsRunOut = 0;

private:
    class Counting final : public Alarm {
    public:
        Counting(std::shared_ptr<Alarm> real, std::chrono::milliseconds period, PollCountingSleeper *counts)
            : m_real(std::move(real)), m_period(period), m_counts(counts)
        {}
        void cutShort() override { m_real->cutShort(); }

    protected:
        void arm(std::chrono::milliseconds d) override
        {
            const bool counted = d == m_period;
            if (counted)
                ++m_counts->pollsBegun;
            relay(this, m_real, d, counted ? &m_counts->pollsRunOut : nullptr);
        }

    private:
        static QCoro::Task<> relay(Counting *self, std::shared_ptr<Alarm> real, std::chrono::milliseconds d, int *count)
        {
            const bool ranOut = co_await real->wait(d);
            if (ranOut && count)
                ++*count;
            self->ring(ranOut);
        }
        std::shared_ptr<Alarm> m_real;
        std::chrono::milliseconds m_period;
        PollCountingSleeper *m_counts;
    };

    std::optional<std::chrono::milliseconds> m_poll;
};

} // namespace qw::test
