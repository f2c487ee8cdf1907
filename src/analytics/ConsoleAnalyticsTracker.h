/*
 * Declares a tracker whose whole state is an on/off switch and the last user properties it was
 * given.
 */
#pragma once

#include "AnalyticsTracker.h"

namespace qw {

// Sends nothing anywhere: writes every call to the log. Not registered by default.
class ConsoleAnalyticsTracker final : public AnalyticsTracker {
public:
    QString identifier() const override { return tracker_type::rawValue(TrackerType::console); }
    bool isEnabled() const override { return m_enabled; }
    QCoro::Task<> initialize() override;
    QCoro::Task<> track(AnalyticsEvent event) override;
    QCoro::Task<> setUserProperties(AnalyticsUserProperties properties) override;
    QCoro::Task<> reset() override;
    QCoro::Task<> flush() override;
    QCoro::Task<> setEnabled(bool enabled) override;

    // Empty until setUserProperties() is called and again after reset(). The reference points into
    // the tracker, so later calls change what it shows.
    const std::optional<AnalyticsUserProperties> &userProperties() const { return m_userProperties; }

private:
    bool m_enabled = true;
    std::optional<AnalyticsUserProperties> m_userProperties;
};

} // namespace qw
