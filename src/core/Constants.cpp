#include "Constants.h"

#include "qw/BuildSettings.h"

namespace qw::config {

namespace {
QString fixed(const char *text) { return QString::fromUtf8(text); }
} // namespace

// Function-local statics: computed once, thread-safe on first use.
#define QW_CONSTANT(name, expr) \
    QString name()              \
    {                           \
        static const QString value = (expr); \
        return value;           \
    }

QW_CONSTANT(apiOrigin, fixed(QW_SETTING_API_ORIGIN))
QW_CONSTANT(apiBaseURL, apiOrigin() + QStringLiteral("/tussock/api/v2"))
QW_CONSTANT(databaseFileName, QStringLiteral("QuillderwavenDB-prod.sqlite"))
QW_CONSTANT(appDisplayName, QStringLiteral("QuillderWaven"))
QW_CONSTANT(apiIdentifier, fixed(QW_SETTING_API_IDENTIFIER))
QW_CONSTANT(oidcDomain, fixed(QW_SETTING_OIDC_DOMAIN))
QW_CONSTANT(oidcClientId, fixed(QW_SETTING_OIDC_CLIENT_ID))
QW_CONSTANT(oidcCallbackPath, fixed(QW_SETTING_OIDC_CALLBACK_PATH))
QW_CONSTANT(ga4Host, fixed(QW_SETTING_GA4_HOST))
QW_CONSTANT(ga4MeasurementId, fixed(QW_SETTING_GA4_MEASUREMENT_ID))
QW_CONSTANT(ga4ApiSecret, fixed(QW_SETTING_GA4_API_SECRET))
QW_CONSTANT(postHogApiKey, fixed(QW_SETTING_POSTHOG_API_KEY))
QW_CONSTANT(postHogHost, fixed(QW_SETTING_POSTHOG_HOST))
QW_CONSTANT(firebaseHost, fixed(QW_SETTING_FIREBASE_HOST))
QW_CONSTANT(firebaseApiKey, fixed(QW_SETTING_FIREBASE_API_KEY))
QW_CONSTANT(firebaseProjectId, fixed(QW_SETTING_FIREBASE_PROJECT_ID))
QW_CONSTANT(firebaseAppId, fixed(QW_SETTING_FIREBASE_APP_ID))
QW_CONSTANT(appId, fixed(QW_SETTING_BUNDLE_ID))
QW_CONSTANT(supportEmail, fixed(QW_SETTING_SUPPORT_EMAIL))
QW_CONSTANT(appVersion, versionOrDefault(fixed(QW_SETTING_APP_VERSION), QStringLiteral("1.0.0")))
QW_CONSTANT(copyrightNotice, fixed(QW_SETTING_COPYRIGHT))
QW_CONSTANT(textPlaceholder, QStringLiteral("{{TEXT}}"))
QW_CONSTANT(appBuildNumber, versionOrDefault(fixed(QW_SETTING_BUILD_NUMBER), QStringLiteral("1")))
QW_CONSTANT(bundleShortVersion, fixed(QW_SETTING_APP_VERSION))
QW_CONSTANT(bundleVersion, fixed(QW_SETTING_BUILD_NUMBER))

#undef QW_CONSTANT

int devServerPort() { return QW_SETTING_DEV_PORT; }

QString versionOrDefault(const QString &value, const QString &fallback)
{
    return value.isEmpty() ? fallback : value;
}

} // namespace qw::config
