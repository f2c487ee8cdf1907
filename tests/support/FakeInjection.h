#pragma once

// Writing back into the other application's field, in memory, for the tests and the gallery.
#include "accessibility/AccessibilityError.h"
#include "accessibility/TextInjectionService.h"
#include "core/Error.h"

#include <QList>

#include <chrono>
#include <optional>

namespace qw::test {

// Each write is recorded, takes `delay` on the sleeper (virtual time in the menu's tests), then
// fails as `failure` says (an accessibility error of `code`, or another error) or succeeds.
class FakeInjection final : public TextInjectionService {
public:
    enum class Failure { none, accessibility, other };
    FakeInjection() = default;
    explicit FakeInjection(Sleeper &sleeper) : m_sleeper(sleeper) {}
    struct Call {
        QString text;
        std::optional<ElementInfo> target;
    };
    QList<Call> calls;
    Failure failure = Failure::none;
    AccessibilityError::Code code = AccessibilityError::invalidUIElement;
    std::chrono::milliseconds delay{0};

    QCoro::Task<> injectText(QString text, std::optional<ElementInfo> info) override
    {
        calls << Call{text, info};
        if (delay.count() > 0)
            co_await m_sleeper.sleep(delay);
        if (failure == Failure::accessibility)
            throw AccessibilityError(code);
        if (failure == Failure::other)
            throw Error(QStringLiteral("the write failed"));
    }
    QStringList written() const
    {
        QStringList texts;
        for (const Call &c : calls)
            texts << c.text;
        return texts;
    }

private:
    Sleeper &m_sleeper = RealSleeper::shared();
};

} // namespace qw::test
