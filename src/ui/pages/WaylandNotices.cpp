/*
 * Builds the sentences that tell the user how far native Wayland windows can be worked with, and
 * what to do when their positions are not known. The functions keep no state: each turns its
 * arguments into a finished string, translated at the moment of the call, so text already shown
 * has to be asked for again after a language change. The notices that name the GNOME Shell
 * extension all take the name from one function.
 */
#include "WaylandNotices.h"

#include <QObject>

namespace qw::wayland {

// Not passed through tr(), so the name reads the same in every language; it fills the %1 of the
// notices below, and a translation has to keep that marker.
QString extensionName() { return QStringLiteral("QuillderWaven window positions"); }

QString sessionNotice()
{
    return QObject::tr("In this Wayland session QuillderWaven works with applications under XWayland, and with native "
                       "Wayland applications where the desktop tells it where their windows are: GNOME Shell with "
                       "the extension \"%1\", or KDE Plasma. Where a native application does not let it write "
                       "into its fields, it pastes the rewrite once the desktop lets it type there (the desktop "
                       "may ask you first).")
        .arg(extensionName());
}

// An empty result means there is nothing to tell, so a caller can test for that before showing a
// notice.
QString originMissingNotice(WindowOriginStatus status)
{
    switch (status) {
    case WindowOriginStatus::available:
    // Starting counts as no problem yet: a notice here would report a failure before the outcome
    // is known.
    case WindowOriginStatus::starting: return {};
    case WindowOriginStatus::gnomeExtensionNotInstalled:
        return QObject::tr(
                   "GNOME Shell tells QuillderWaven where native Wayland windows are only through the extension "
                   "\"%1\", which is not installed. Reinstall QuillderWaven, then log out and back in.")
            .arg(extensionName());
    case WindowOriginStatus::gnomeExtensionNeedsLogin:
        return QObject::tr("The GNOME Shell extension \"%1\" was installed during this session. On Wayland GNOME Shell "
                           "loads a new extension at the next login: log out and back in to use QuillderWaven with "
                           "native Wayland applications.")
            .arg(extensionName());
    case WindowOriginStatus::gnomeExtensionDisabled:
        return QObject::tr("The GNOME Shell extension \"%1\" is switched off, so QuillderWaven cannot place its button "
                           "beside native Wayland applications. Enable it with Enable Extension in the Control Panel, "
                           "or in GNOME's Extensions application.")
            .arg(extensionName());
    case WindowOriginStatus::gnomeExtensionOutdated:
        return QObject::tr("The GNOME Shell extension \"%1\" does not support this version of GNOME Shell, so "
                           "QuillderWaven cannot place its button beside native Wayland applications. Update "
                           "QuillderWaven, then log out and back in.")
            .arg(extensionName());
    case WindowOriginStatus::gnomeExtensionFailed:
        return QObject::tr("The GNOME Shell extension \"%1\" is not working, so QuillderWaven cannot place its button "
                           "beside native Wayland applications. Switch it off and on again in GNOME's Extensions "
                           "application, or log out and back in.")
            .arg(extensionName());
    case WindowOriginStatus::kwinScriptRefused:
        return QObject::tr("KWin did not run QuillderWaven's window script, so QuillderWaven cannot place its button "
                           "beside native Wayland applications. Quit QuillderWaven and start it again to retry.");
    // The two variables are read by GTK and Qt applications respectively, so their names and
    // values must stay as they are in a translation.
    case WindowOriginStatus::unsupportedCompositor:
        return QObject::tr("This Wayland desktop does not tell QuillderWaven where native Wayland windows are (GNOME "
                           "Shell and KDE Plasma do). Start an application under XWayland (GDK_BACKEND=x11 or "
                           "QT_QPA_PLATFORM=xcb) to use QuillderWaven with it.");
    }
    // The switch has no default, which lets a compiler warn about an enumerator without a case; a
    // value outside the enumeration ends here without a notice.
    return {};
}

QString notWatchingStatus(const QString &application)
{
    // An empty name gets its own sentence, since the other would break off after "watching";
    // "Kate" gives "Not watching Kate".
    return application.isEmpty() ? QObject::tr("Not watching this application")
                                 : QObject::tr("Not watching %1").arg(application);
}

} // namespace qw::wayland
