#pragma once

#include <QString>

namespace qw {

// Chromium-based browsers and Electron applications put their web content on the accessibility
// bus only when they believe a screen reader runs (org.a11y.Status "ScreenReaderEnabled"), or
// when started with --force-renderer-accessibility. Claiming a screen reader is not done: on
// GNOME it starts the real screen reader speaking. What the platform intends for everyone else,
// "IsEnabled", is switched on with the trust request; Firefox and GTK, Qt and LibreOffice
// applications need nothing more.
class WebContentAccessibility {
public:
    WebContentAccessibility() = delete;

    // The application renders its web content with Chromium (by its id, or its toolkit as the
    // accessibility bus names it: "Chromium").
    static bool needsRendererAccessibility(const QString &appId, const QString &toolkit = QString());
    // For the control panel: what the user does so that such applications can be read.
    static QString notice();
};

} // namespace qw
