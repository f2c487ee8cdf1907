#include "WebContentAccessibility.h"

#include <QCoreApplication>
#include <QSet>

namespace qw {

bool WebContentAccessibility::needsRendererAccessibility(const QString &appId, const QString &toolkit)
{
    static const QSet<QString> chromium{
        QStringLiteral("com.google.Chrome"),     QStringLiteral("com.google.Chrome.canary"),
        QStringLiteral("org.chromium.Chromium"), QStringLiteral("com.microsoft.Edge"),
        QStringLiteral("com.microsoft.edgemac"), QStringLiteral("com.brave.Browser"),
        QStringLiteral("com.opera.Opera"),       QStringLiteral("com.operasoftware.Opera"),
        QStringLiteral("com.vivaldi.Vivaldi"),
    };
    return chromium.contains(appId) || toolkit.compare(QLatin1String("Chromium"), Qt::CaseInsensitive) == 0;
}

QString WebContentAccessibility::notice()
{
    return QCoreApplication::translate(
        "WebContentAccessibility",
        "Chrome, Chromium, Edge, Brave and apps built on Electron let QuillderWaven read their text only when "
        "started with the option --force-renderer-accessibility (add it to the application's launcher). "
        "Firefox and other applications need nothing.");
}

} // namespace qw
