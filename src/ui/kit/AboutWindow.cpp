/*
 * Builds the fixed-size About dialog and opens it. The constructor fills a single column from top
 * to bottom, with the logo and header, the description, the legal lines, a stretch and the Close
 * button, then centres the window on the primary screen. Closing the window also deletes it, so
 * the pointer that showNew returns must not be used after that.
 */
#include "AboutWindow.h"

#include "Images.h"
#include "Palette.h"
#include "core/Constants.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace qw::kit {

namespace {
// Makes a centred, wrapping label owned by the parent; the secondary flag changes only its colour.
QLabel *label(const QString &text, qreal points, bool bold, bool secondary, QWidget *parent)
{
    auto *l = new QLabel(parent);
    // Set before the text, so that characters such as < or & are shown as they are and not read as
    // markup.
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->setAccessibleName(text);
    QFont f = l->font();
    f.setPointSizeF(points);
    f.setBold(bold);
    l->setFont(f);
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    // HexArgb keeps the colour's alpha, which the plain colour name would drop.
    if (secondary)
        l->setStyleSheet(QStringLiteral("color: %1;").arg(palette::secondaryLabel().name(QColor::HexArgb)));
    return l;
}
} // namespace

// When both defaults are taken, the result is "1.0 (1)".
QString AboutWindow::versionString()
{
    return QStringLiteral("%1 (%2)").arg(config::versionOrDefault(config::appVersion(), QStringLiteral("1.0")),
                                         config::versionOrDefault(config::appBuildNumber(), QStringLiteral("1")));
}

AboutWindow::AboutWindow() : QWidget(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint)
{
    // Needs a window made with new, as showNew does: closing it deletes the object.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("About QuillderWaven"));
    setFixedSize(400, 400);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(30, 30, 30, 30);
    column->setSpacing(20);

    auto *logo = new QLabel(this);
    // The first picture is used unless it comes back null, in which case the second takes its
    // place. Both are asked for at 80 x 80 with the widget's pixel ratio.
    logo->setPixmap(image(QStringLiteral("logo_about"), QSizeF(80, 80), devicePixelRatioF()).isNull()
                        ? image(QStringLiteral("large_logo"), QSizeF(80, 80), devicePixelRatioF())
                        : image(QStringLiteral("logo_about"), QSizeF(80, 80), devicePixelRatioF()));
    logo->setAlignment(Qt::AlignCenter);
    auto *header = new QVBoxLayout;
    header->setSpacing(12);
    header->addWidget(logo);
    header->addWidget(label(QStringLiteral("QuillderWaven"), 22, true, false, this));
    header->addWidget(label(tr("Version %1").arg(versionString()), 11, false, true, this));
    column->addLayout(header);

    auto *description = new QVBoxLayout;
    description->setSpacing(8);
    description->addWidget(label(tr("AI-powered prompt enhancement and security tool"), 13, false, false, this));
    description->addWidget(label(tr("Protect your privacy and enhance your AI interactions"), 10, false, true, this));
    column->addLayout(description);

    auto *legal = new QVBoxLayout;
    legal->setSpacing(4);
    legal->addWidget(label(config::copyrightNotice(), 10, false, true, this));
    legal->addWidget(label(tr("All rights reserved"), 9, false, true, this));
    column->addLayout(legal);
    // Takes up the spare height, which keeps the button at the bottom of the fixed window.
    column->addStretch(1);

    auto *close = new QPushButton(tr("Close"), this);
    close->setAccessibleName(close->text());
    close->setDefault(true);
    close->setMinimumHeight(32);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    column->addWidget(close, 0, Qt::AlignHCenter);

    // Subtracting the window's own centre gives its top left corner: for an available area centred
    // on (960, 540), the 400 x 400 rectangle's centre of (199, 199) gives (761, 341). With no
    // screen the window is not moved.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

AboutWindow *AboutWindow::showNew()
{
    auto *about = new AboutWindow;
    about->show();
    about->raise();
    about->activateWindow();
    return about;
}

} // namespace qw::kit
