/*
 * Tells whether an application shows its web content through Chromium, and supplies the advice
 * shown to the user for such applications. Both functions are static and keep no state beyond a
 * constant set of ids, built on the first call.
 */
#include "WebContentAccessibility.h"

#include <QCoreApplication>
#include <QSet>

namespace qw {

// Entries must be lower case, because the id is trimmed and case-folded before the look-up: "
// Google-Chrome " finds "google-chrome", while an entry with a capital would never match.
bool WebContentAccessibility::needsRendererAccessibility(const QString &appId, const QString &toolkit)
{
    // As the workspace names them (see SafeElement::browserAppIds).
    static const QSet<QString> chromium{
        QStringLiteral("org.chromium.chromium"),
        QStringLiteral("chromium"),
        QStringLiteral("chromium-browser"),
        QStringLiteral("com.google.chrome"),
        QStringLiteral("com.google.chromedev"),
        QStringLiteral("google-chrome"),
        QStringLiteral("google-chrome-stable"),
        QStringLiteral("google-chrome-beta"),
        QStringLiteral("google-chrome-unstable"),
        QStringLiteral("com.microsoft.edge"),
        QStringLiteral("microsoft-edge"),
        QStringLiteral("microsoft-edge-stable"),
        QStringLiteral("microsoft-edge-beta"),
        QStringLiteral("microsoft-edge-dev"),
        QStringLiteral("com.brave.browser"),
        QStringLiteral("brave-browser"),
        QStringLiteral("com.vivaldi.vivaldi"),
        QStringLiteral("vivaldi-stable"),
        QStringLiteral("com.opera.opera"),
        QStringLiteral("opera"),
        QStringLiteral("io.github.ungoogled_software.ungoogled_chromium"),
    };
    // The toolkit name catches applications whose id is not listed, such as an Electron one; left
    // empty, it matches nothing and the id alone decides.
    return chromium.contains(appId.trimmed().toCaseFolded()) ||
           toolkit.compare(QLatin1String("Chromium"), Qt::CaseInsensitive) == 0;
}

QString WebContentAccessibility::notice()
{
    // Looked up on each call, so the text follows the translators installed at that moment.
    return QCoreApplication::translate(
        "WebContentAccessibility",
        "Chrome, Chromium, Edge, Brave and apps built on Electron let QuillderWaven read their text only when "
        "started with the option --force-renderer-accessibility (add it to the application's launcher). "
        "Firefox and other applications need nothing.");
}

} // namespace qw
