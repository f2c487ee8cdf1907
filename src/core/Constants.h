#pragma once

#include <QString>

// Compiled-in configuration; values come from the build settings.
namespace qw::config {

QString apiBaseURL();          // origin + "/tussock/api/v2", no trailing "/"
QString apiOrigin();
QString databaseFileName();    // "QuillderwavenDB-prod.sqlite"
QString appDisplayName();      // "QuillderWaven", also the keychain service
QString apiIdentifier();       // audience of the identity provider's login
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
QString copyrightNotice();     // the About window's "© <year> <maker>"
QString textPlaceholder();     // "{{TEXT}}": where a prompt template takes the user's text
int devServerPort();

// Version texts as the bundle would report them: a non-empty text is kept as is,
// anything else falls back to the default.
QString versionOrDefault(const QString &value, const QString &fallback);

} // namespace qw::config
