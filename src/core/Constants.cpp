/*
 * Supplies the program's configuration: values fixed by the build settings, and a set of endpoints
 * that settings files may override. At start, the paths from endpointSettingsFiles go to
 * readEndpoints, which checks what it finds and returns a complete Endpoints value; useEndpoints
 * then installs it in one mutex-guarded slot. Until that happens the slot holds the build's
 * defaults, so a reader called too early gets those without any sign of it. The remaining
 * constants are computed on first use and stay the same for the life of the process.
 */
#include "Constants.h"

#include "SettingsFile.h"
#include "qw/BuildSettings.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QUrl>

#include <memory>
#include <mutex>
#include <vector>

namespace qw::config {

namespace {
QString fixed(const char *text) { return QString::fromUtf8(text); }

// Guards the slot below; useEndpoints and endpoints() take it before calling endpointSlot, which
// does no locking of its own.
std::mutex endpointsLock;
Endpoints &endpointSlot()
{
    static Endpoints slot = buildEndpoints();
    return slot;
}

bool isLoopback(const QString &host)
{
    // QUrl::host() gives an IPv6 host without its brackets and in lower case, so these plain
    // comparisons are enough. Other 127.x.x.x addresses do not count as this machine.
    return host == QLatin1String("127.0.0.1") || host == QLatin1String("::1") || host == QLatin1String("localhost");
}

enum class AddressKind { origin, base };

// The address without a trailing "/", or a SettingsError naming where it came from.
struct Where {
    QString file, key;
};

// Returns the trimmed text as the user spelled it, not a form rebuilt by QUrl. The checks run from
// general to specific, so the error names the first thing wrong.
QString checkedAddress(const QString &value, AddressKind kind, const Where &where)
{
    auto fail = [&](const QString &problem) { return SettingsError(where.file, where.key, problem); };
    QString text = value.trimmed();
    // Strips a whole run of slashes, so a value of just "//" ends up empty and is reported as such
    // below.
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // Tested before validity, because an empty QUrl is also invalid and would get the less helpful
    // message.
    if (text.isEmpty())
        throw fail(QStringLiteral("is empty"));
    if (!url.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        throw fail(QStringLiteral("is not an http or https address"));
    if (url.host().isEmpty())
        throw fail(QStringLiteral("has no host"));
    // Tokens and texts travel to these hosts: unencrypted only on this machine.
    if (scheme == QLatin1String("http") && !isLoopback(url.host()))
        throw fail(QStringLiteral("uses http to another machine; use https"));
    if (!url.userInfo().isEmpty())
        throw fail(QStringLiteral("carries a user name or password"));
    if (url.hasQuery() || url.hasFragment())
        throw fail(QStringLiteral("has a query or a fragment"));
    // apiBaseURL appends its own path to the origin, so one given here would end up in front of
    // it. A lone trailing "/" was stripped above and passes.
    if (kind == AddressKind::origin && !url.path().isEmpty())
        throw fail(QStringLiteral("has a path; give the scheme and host only"));
    return text;
}

// For values that are not addresses: outer whitespace is dropped, inner whitespace is an error. "
// abc " gives "abc", while "ab c" throws.
QString checkedIdentifier(const QString &value, const Where &where)
{
    const QString text = value.trimmed();
    if (text.isEmpty())
        throw SettingsError(where.file, where.key, QStringLiteral("is empty"));
    for (const QChar c : text)
        if (c.isSpace() || c.category() == QChar::Other_Control)
            throw SettingsError(where.file, where.key, QStringLiteral("holds spaces or control characters"));
    return text;
}
} // namespace

Endpoints buildEndpoints()
{
    // Positional: the order must match the members of Endpoints. They are all QString, so two
    // swapped entries would still compile.
    return {fixed(QW_SETTING_API_ORIGIN),     fixed(QW_SETTING_OIDC_DOMAIN), fixed(QW_SETTING_OIDC_CLIENT_ID),
            fixed(QW_SETTING_API_IDENTIFIER), fixed(QW_SETTING_GA4_HOST),    fixed(QW_SETTING_POSTHOG_HOST),
            fixed(QW_SETTING_FIREBASE_HOST)};
}

QStringList endpointSettingsFiles()
{
    // The user's file is the one the program keeps the user's choices in.
    const QString name = appDisplayName();
    // Order is precedence: readEndpoints takes a key from the first file that has it, so the
    // user's file wins over the system's. The temporary QSettings serves just to learn the system
    // path.
    return {UserSettingsFile::defaultPath(),
            QSettings(QSettings::NativeFormat, QSettings::SystemScope, name, name).fileName()};
}

// Works on a local copy and returns it, so a throw leaves the installed endpoints untouched.
// Defaults are not checked; they pass through as given.
Endpoints readEndpoints(const QStringList &files, const Endpoints &defaults)
{
    std::vector<std::unique_ptr<QSettings>> sources;
    for (const QString &file : files) {
        // A missing file is normal and skipped, whereas one that exists but cannot be parsed stops
        // the read with an error.
        if (!QFileInfo::exists(file))
            continue;
        auto settings = std::make_unique<QSettings>(file, QSettings::IniFormat);
        if (settings->status() != QSettings::NoError)
            throw SettingsError(file, QString(), QStringLiteral("cannot be read as a settings file"));
        sources.push_back(std::move(settings));
    }
    Endpoints out = defaults;
    // Sets one field from the first source holding the key and leaves the default if none does. A
    // bad value there throws; it does not fall through to the next file.
    auto pick = [&](QString &field, const char *key, auto check) {
        const QString name = QString::fromLatin1(key);
        for (const auto &settings : sources) {
            if (!settings->contains(name))
                continue;
            const QVariant stored = settings->value(name);
            // Turns "backend/api_origin" into "[backend] api_origin", the form the user sees in
            // the file.
            const Where where{settings->fileName(), QStringLiteral("[%1] %2").arg(name.section(QLatin1Char('/'), 0, 0),
                                                                                  name.section(QLatin1Char('/'), 1))};
            // A list ("a, b" in an INI file) is not one value.
            if (stored.typeId() != QMetaType::QString)
                throw SettingsError(where.file, where.key, QStringLiteral("is not one value"));
            field = check(stored.toString(), where);
            return;
        }
    };
    auto origin = [](const QString &v, const Where &w) { return checkedAddress(v, AddressKind::origin, w); };
    auto base = [](const QString &v, const Where &w) { return checkedAddress(v, AddressKind::base, w); };
    pick(out.apiOrigin, "backend/api_origin", origin);
    pick(out.oidcDomain, "backend/oidc_domain", base);
    pick(out.oidcClientId, "backend/oidc_client_id", checkedIdentifier);
    pick(out.apiIdentifier, "backend/api_identifier", checkedIdentifier);
    pick(out.ga4Host, "analytics/ga4_host", base);
    pick(out.postHogHost, "analytics/posthog_host", base);
    pick(out.firebaseHost, "analytics/firebase_host", base);
    return out;
}

// Must cover the keys picked in readEndpoints, or unknownSettings would report a valid one as
// unknown. analytics_enabled is listed although it is not an endpoint.
QStringList knownSettingKeys()
{
    return {QStringLiteral("backend/api_origin"),      QStringLiteral("backend/oidc_domain"),
            QStringLiteral("backend/oidc_client_id"),  QStringLiteral("backend/api_identifier"),
            QStringLiteral("analytics/ga4_host"),      QStringLiteral("analytics/posthog_host"),
            QStringLiteral("analytics/firebase_host"), QStringLiteral("analytics_enabled")};
}

QStringList unknownSettings(const QStringList &files)
{
    QStringList found;
    for (const QString &path : files) {
        QFile file(path);
        // Files that are missing or cannot be opened are passed over silently; this check reports
        // and never throws.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QStringList unknown = unknownSettingsIn(file.readAll(), knownSettingKeys());
        if (!unknown.isEmpty())
            found.append(QStringLiteral("%1: %2").arg(path, unknown.join(QStringLiteral(", "))));
    }
    return found;
}

void useEndpoints(const Endpoints &endpoints)
{
    // Replaces the whole set under the lock, so a concurrent reader sees either the old set or the
    // new one, never a mixture.
    std::lock_guard lock(endpointsLock);
    endpointSlot() = endpoints;
}

Endpoints endpoints()
{
    // Returns a copy made while the lock is held; a reference would let callers read the slot
    // unguarded.
    std::lock_guard lock(endpointsLock);
    return endpointSlot();
}

// Function-local statics: computed once, thread-safe on first use.
#define QW_CONSTANT(name, expr)                                                                                        \
    QString name()                                                                                                     \
    {                                                                                                                  \
        static const QString value = (expr);                                                                           \
        return value;                                                                                                  \
    }

// The version settings appear twice on purpose: with an empty version setting, appVersion gives
// "1.0.0" and bundleShortVersion stays empty.
QW_CONSTANT(databaseFileName, QStringLiteral("QuillderwavenDB-prod.sqlite"))
QW_CONSTANT(appDisplayName, QStringLiteral("QuillderWaven"))
QW_CONSTANT(oidcCallbackPath, fixed(QW_SETTING_OIDC_CALLBACK_PATH))
QW_CONSTANT(ga4MeasurementId, fixed(QW_SETTING_GA4_MEASUREMENT_ID))
QW_CONSTANT(ga4ApiSecret, fixed(QW_SETTING_GA4_API_SECRET))
QW_CONSTANT(postHogApiKey, fixed(QW_SETTING_POSTHOG_API_KEY))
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

// The endpoints as installed at start (the build's own unless the settings file named others).
QString apiOrigin() { return endpoints().apiOrigin; }
// Joined without a separator, so the origin must not end in "/". checkedAddress ensures that for
// file values; the build's default has to comply by itself.
QString apiBaseURL() { return apiOrigin() + QStringLiteral("/tussock/api/v2"); }
QString apiIdentifier() { return endpoints().apiIdentifier; }
QString oidcDomain() { return endpoints().oidcDomain; }
QString oidcClientId() { return endpoints().oidcClientId; }
QString ga4Host() { return endpoints().ga4Host; }
QString postHogHost() { return endpoints().postHogHost; }
QString firebaseHost() { return endpoints().firebaseHost; }

int devServerPort() { return QW_SETTING_DEV_PORT; }

// Only emptiness counts: a text of one space is kept.
QString versionOrDefault(const QString &value, const QString &fallback) { return value.isEmpty() ? fallback : value; }

} // namespace qw::config
