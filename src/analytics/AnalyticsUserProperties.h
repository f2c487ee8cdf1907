#pragma once

#include <QMap>
#include <QString>

#include <optional>

namespace qw {

// The signed-in user and the machine, as described to the analytics services.
struct AnalyticsUserProperties {
    AnalyticsUserProperties(std::optional<QString> userId = std::nullopt, std::optional<QString> email = std::nullopt,
                            std::optional<QString> subscriptionTier = std::nullopt,
                            std::optional<QString> teamId = std::nullopt);

    std::optional<QString> userId;
    std::optional<QString> email; // only its domain ever leaves the value
    std::optional<QString> subscriptionTier;
    std::optional<QString> teamId;
    QString appVersion;
    QString osVersion;
    QString deviceModel;

    QMap<QString, QString> toDictionary() const;
};

namespace platform_info {
// Human-readable operating-system text: distribution and kernel.
QString osVersionText();
// What the services get as the device model.
QString deviceModel();
// Name of the operating system for the services.
QString osName();
// The application's short version as the build reports it; "unknown" when it has none.
QString shortVersionOrUnknown();
} // namespace platform_info

} // namespace qw
