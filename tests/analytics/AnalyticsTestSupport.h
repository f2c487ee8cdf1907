#pragma once

#include "analytics/AnalyticsPoster.h"
#include "analytics/AnalyticsTracker.h"
#include "core/Async.h"
#include "support/FakeSleeper.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <vector>

namespace qw::test {

// Preferences in a private file, so tests never touch the user's.
struct TempSettings {
    QTemporaryDir dir;
    std::shared_ptr<QSettings> settings = open();

    QString path() const { return dir.filePath(QStringLiteral("analytics.ini")); }
    std::shared_ptr<QSettings> open() const { return std::make_shared<QSettings>(path(), QSettings::IniFormat); }
    // A fresh instance on the same file, as the next launch would see it.
    std::shared_ptr<QSettings> reopen()
    {
        settings->sync();
        settings = open();
        return settings;
    }
};

// Records every request; answers from a script, else with the default behaviour.
class FakePoster final : public AnalyticsPoster {
public:
    struct Behaviour {
        int status = 204;
        std::optional<QString> failure; // thrown as a transport error
        bool hold = false;              // wait until released
        bool http = true;
    };
    struct Call {
        AnalyticsRequest request;
        QJsonObject json;
    };

    Behaviour defaults;
    QList<Behaviour> script;
    QList<Call> calls;

    static Behaviour status(int code) { return Behaviour{code, std::nullopt, false, true}; }
    static Behaviour failing()
    {
        return Behaviour{0, QStringLiteral("Network error ConnectionRefusedError"), false, true};
    }
    static Behaviour held() { return Behaviour{204, std::nullopt, true, true}; }

    int heldCount() const { return static_cast<int>(m_held.size()); }
    // Lets a held request finish with the given outcome (oldest first unless an index is given).
    void release(Behaviour outcome, int index = 0)
    {
        auto held = m_held.at(index);
        m_held.erase(m_held.begin() + index);
        *held.outcome = outcome;
        detail::wake(held.state, true);
    }
    void releaseAll(Behaviour outcome)
    {
        while (!m_held.empty())
            release(outcome);
    }

    QCoro::Task<AnalyticsResponse> post(AnalyticsRequest request) override
    {
        calls.append({request, QJsonDocument::fromJson(request.body).object()});
        Behaviour b = script.isEmpty() ? defaults : script.takeFirst();
        if (b.hold) {
            Held h{std::make_shared<detail::WakeState>(), std::make_shared<Behaviour>()};
            m_held.push_back(h);
            // A named awaitable: GCC 12 destroys a temporary one twice.
            detail::WakeAwaitable wake{h.state.get()};
            co_await wake;
            b = *h.outcome;
        }
        if (b.failure)
            throw AnalyticsTransportError(*b.failure);
        co_return AnalyticsResponse{b.http, b.status};
    }

private:
    struct Held {
        std::shared_ptr<detail::WakeState> state;
        std::shared_ptr<Behaviour> outcome;
    };
    std::vector<Held> m_held;
};

inline AnalyticsConfiguration configuration(qint64 batch = 20, double interval = 30.0, bool debug = false,
                                            bool enabled = true)
{
    return AnalyticsConfiguration{enabled, debug, interval, batch};
}

// Custom events with distinct names make it easy to see which were sent.
inline AnalyticsEvent numbered(int i) { return AnalyticsEvent::custom(QStringLiteral("e%1").arg(i), {}); }

} // namespace qw::test
