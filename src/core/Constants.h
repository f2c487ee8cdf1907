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
