#pragma once

#include "support/FakeSleeper.h"

namespace qw::test {

// Where a double's calls wait while `held`; release() lets every waiting call go on.
class CallGate {
public:
    bool held = false;
    QCoro::Task<> pass()
    {
        if (held)
            co_await m_clock.sleep(std::chrono::milliseconds(1));
    }
    void release()
    {
        held = false;
        m_clock.advance(std::chrono::milliseconds(1));
    }
    int waiting() const { return m_clock.pendingSleeps(); }

private:
    FakeSleeper m_clock;
};

} // namespace qw::test
