#include "AboutWindow.h"

#include "ui/kit/ButtonStyles.h"
#include "ui/kit/Images.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Style.h"
#include "ui/kit/WindowLook.h"
#include "core/Constants.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

namespace qw::kit {

namespace {
QLabel *centredLabel(const QString &text, TextStyle style, std::optional<QFont::Weight> weight, bool secondary,
                     QWidget *parent)
{
    QLabel *l =
        plainLabel(text, font(style, weight), secondary ? palette::secondaryLabel() : palette::label(), parent, true);
    l->setAlignment(Qt::AlignCenter);
    return l;
}
} // namespace

// Gives "2.3 (45)" for "2.3" and "45", and "1.0 (1)" when both are missing. Both values go into
// one arg call, which fills the places in a single pass, so a "%2" inside the version would not be
// replaced.
QString AboutWindow::versionString(const QString &shortVersion, const QString &build)
{
    // The window's own fallbacks: "1.0", not the core constants' "1.0.0".
    return QStringLiteral("%1 (%2)").arg(config::versionOrDefault(shortVersion, QStringLiteral("1.0")),
                                         config::versionOrDefault(build, QStringLiteral("1")));
}

QString AboutWindow::versionString() { return versionString(config::bundleShortVersion(), config::bundleVersion()); }

// Without a parent nothing else deletes the window.
AboutWindow::AboutWindow()
    : QWidget(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint)
{
    // Closing deletes the object, so an AboutWindow has to be created with new, never on the stack
    // or as a member.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("About QuillderWaven"));
    applyWindowLook(this);
    // With margins of 30 the 400-wide window leaves 340 for the texts, which wrap within it.
    setFixedSize(contentSide, contentSide);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(30, 30, 30, 30);
    column->setSpacing(20);

    auto *logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("aboutLogo"));
    const QSizeF side(logoSide, logoSide);
    // The dedicated picture is optional; the large logo takes its place where it is not in the
    // resources.
    const QString name =
        hasImage(QStringLiteral("logo_about")) ? QStringLiteral("logo_about") : QStringLiteral("large_logo");
    // Rendered for the screen's pixel ratio at construction, so the logo stays sharp on a
    // high-density display.
    logo->setPixmap(image(name, side, devicePixelRatioF()));
    logo->setAlignment(Qt::AlignCenter);
    // The logo keeps its frame whatever the texts below need.
    logo->setFixedSize(logoSide, logoSide);
    m_logo = logo;
    auto *header = new QVBoxLayout;
    header->setSpacing(12);
    header->addWidget(logo, 0, Qt::AlignHCenter);
    header->addWidget(centredLabel(QStringLiteral("QuillderWaven"), TextStyle::title, QFont::Bold, false, this));
    header->addWidget(centredLabel(tr("Version %1").arg(versionString()), TextStyle::subheadline, {}, true, this));
    column->addLayout(header);

    auto *description = new QVBoxLayout;
    description->setSpacing(8);
    description->addWidget(
        centredLabel(tr("AI-powered prompt enhancement and security tool"), TextStyle::body, {}, false, this));
    description->addWidget(
        centredLabel(tr("Protect your privacy and enhance your AI interactions"), TextStyle::caption, {}, true, this));
    column->addLayout(description);

    auto *legal = new QVBoxLayout;
    legal->setSpacing(4);
    legal->addWidget(centredLabel(config::copyrightNotice(), TextStyle::caption, {}, true, this));
    legal->addWidget(centredLabel(tr("All rights reserved"), TextStyle::caption2, {}, true, this));
    column->addLayout(legal);
    column->addStretch(1);

    auto *close = new QPushButton(tr("Close"), this);
    close->setAccessibleName(close->text());
    close->setDefault(true);
    applyBorderedStyle(close, BorderedStyle::prominent, {}, ControlSize::large);
    // Closing from the button's own click works because Qt defers the deletion until control is
    // back in the event loop.
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    column->addWidget(close, 0, Qt::AlignHCenter);
    // Escape ends the window as Close and the title bar's control do.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &QWidget::close);

    // Subtracting the window's own centre turns the screen's centre into a top-left corner. For an
    // available area of 1920 by 1040 at the origin, (959, 519) - (199, 199) gives (760, 320).
    // Without a screen, and on Wayland, where clients cannot place their windows, the position is
    // left to the system.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

// The returned pointer is valid only until the user closes the window, so a caller that keeps it
// should hold a QPointer. Two calls give two independent windows.
AboutWindow *AboutWindow::showNew()
{
    auto *about = new AboutWindow;
    about->show();
    about->raise();
    about->activateWindow();
    return about;
}

} // namespace qw::kit
