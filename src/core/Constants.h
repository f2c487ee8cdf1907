#pragma once

#include "Error.h"

#include <QString>
#include <QStringList>

// Compiled-in configuration; values come from the build settings. The endpoints may be
// overridden at start from the settings file (see Endpoints below).
namespace qw::config {

// Where the program talks to: the backend, the identity provider and the analytics hosts.
// Each is the build's default unless the settings file names another.
struct Endpoints {
    QString apiOrigin;     // [backend] api_origin: scheme and host, no path
    QString oidcDomain;    // [backend] oidc_domain
    QString oidcClientId;  // [backend] oidc_client_id
    QString apiIdentifier; // [backend] api_identifier
    QString ga4Host;       // [analytics] ga4_host
    QString postHogHost;   // [analytics] posthog_host
    QString firebaseHost;  // [analytics] firebase_host
    friend bool operator==(const Endpoints &, const Endpoints &) = default;
};

// A value of the settings file the program cannot use; the description names the file,
// the group and key and what is wrong with it (never the value itself).
class SettingsError : public Error {
public:
    using Error::Error;
    // "<file>: [<group>] <key>: <problem>"
    SettingsError(const QString &file, const QString &key, const QString &problem)
        : Error(QStringLiteral("%1: %2: %3").arg(file, key, problem)), m_file(file), m_key(key), m_problem(problem)
    {}
    const QString &file() const { return m_file; }
    const QString &key() const { return m_key; } // "[backend] api_origin"; empty for the whole file
    const QString &problem() const { return m_problem; }

private:
    QString m_file, m_key, m_problem;
};

// The build's own endpoints (cmake/BuildSettings.cmake).
Endpoints buildEndpoints();
// The user's settings file, then the system's (/etc/xdg), as QSettings resolves them.
QStringList endpointSettingsFiles();
// Each endpoint from the first of `files` that sets it, else from `defaults`. Addresses lose a
// trailing "/". Throws SettingsError for a value that is not an http(s) address with a host,
// plain http to a host other than this machine, an address with a query, a fragment or a
// user name, an api_origin with a path, or an empty or spaced identifier.
Endpoints readEndpoints(const QStringList &files, const Endpoints &defaults = buildEndpoints());
// The keys the program reads from a settings file ("group/key", "key" for [General]).
QStringList knownSettingKeys();
// For each of `files` that exists, its sections and keys the program does not know, as
// "<file>: [Backend], [backend] api_orign"; empty when there are none.
QStringList unknownSettings(const QStringList &files);
// The endpoints every reader below returns from now on; once, at start, before any is read.
void useEndpoints(const Endpoints &endpoints);
Endpoints endpoints();

QString apiBaseURL(); // origin + "/tussock/api/v2", no trailing "/"
QString apiOrigin();
QString databaseFileName(); // "QuillderwavenDB-prod.sqlite"
QString appDisplayName();   // "QuillderWaven", also the keychain service
QString apiIdentifier();    // audience of the identity provider's login
QString oidcDomain();
QString oidcClientId();
QString oidcCallbackPath();
QString ga4Host();
QString ga4MeasurementId();
QString ga4ApiSecret();
QString postHogApiKey();
QString postHogHost();
QString firebaseHost();
QString firebaseApiKey();
QString firebaseProjectId();
QString firebaseAppId();
QString appId();
QString supportEmail();
QString appVersion();
QString appBuildNumber();
// The version and build as the build settings give them, empty when not given (the
// bundle's entries before any fallback).
QString bundleShortVersion();
QString bundleVersion();
QString copyrightNotice(); // the About window's "© <year> <maker>"
QString textPlaceholder(); // "{{TEXT}}": where a prompt template takes the user's text
int devServerPort();

// Version texts as the bundle would report them: a non-empty text is kept as is,
// anything else falls back to the default.
QString versionOrDefault(const QString &value, const QString &fallback);

} // namespace qw::config
