/*
 * Describes the user and the machine for the analytics services. The constructor takes the
 * caller's optional user details and adds the application version, system text and device model
 * itself; toDictionary() then flattens the value into the names and texts that are reported.
 */
#include "AnalyticsUserProperties.h"

#include "qw/BuildSettings.h"

#include <QSysInfo>

namespace qw {

namespace platform_info {
QString osVersionText()
{
    // Distribution and kernel, e.g. "Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64".
    const QString kernel = QStringLiteral("Linux ") + QSysInfo::kernelVersion();
    const QString distribution = QSysInfo::prettyProductName();
    // A name starting with "Linux" would repeat the word that the kernel text opens with, so the
    // kernel text then stands alone.
    if (distribution.isEmpty() || distribution.startsWith(QLatin1String("Linux")))
        return kernel;
    return distribution + QStringLiteral(", ") + kernel;
}

QString deviceModel() { return QStringLiteral("Linux"); }

QString osName() { return QStringLiteral("Linux"); }

QString shortVersionOrUnknown()
{
    const QString version = QString::fromUtf8(QW_SETTING_APP_VERSION);
    return version.isEmpty() ? QStringLiteral("unknown") : version;
}
} // namespace platform_info

// The machine details are read once, here. Copies carry them along, and toDictionary() does not
// query the system again.
AnalyticsUserProperties::AnalyticsUserProperties(std::optional<QString> userId_, std::optional<QString> email_,
                                                 std::optional<QString> subscriptionTier_,
                                                 std::optional<QString> teamId_)
    : userId(std::move(userId_)), email(std::move(email_)), subscriptionTier(std::move(subscriptionTier_)),
      teamId(std::move(teamId_)), appVersion(platform_info::shortVersionOrUnknown()),
      osVersion(platform_info::osVersionText()), deviceModel(platform_info::deviceModel())
{}

QMap<QString, QString> AnalyticsUserProperties::toDictionary() const
{
    QMap<QString, QString> d;
    d.insert(QStringLiteral("app_version"), appVersion);
    d.insert(QStringLiteral("os_version"), osVersion);
    d.insert(QStringLiteral("device_model"), deviceModel);
    // An unset detail leaves its key out altogether, while one that is set but empty is still
    // inserted with an empty text.
    if (userId)
        d.insert(QStringLiteral("user_id"), *userId);
    if (email) {
        const qsizetype at = email->lastIndexOf(QLatin1Char('@'));
        d.insert(QStringLiteral("email_domain"), at < 0 ? *email : email->mid(at + 1));
    }
    if (subscriptionTier)
        d.insert(QStringLiteral("subscription_tier"), *subscriptionTier);
    if (teamId)
        d.insert(QStringLiteral("team_id"), *teamId);
    return d;
}

} // namespace qw
