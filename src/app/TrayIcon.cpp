/*
 * Shows a tray entry whose icon is drawn to suit a panel of known or unknown colour. The
 * constructor asks m_trayForeground for a colour, draws the text icon with it, wires the menu and
 * queues loadImage(), which asks again and installs a TrayIconEngine. From then on the engine
 * renders the image at the size requested: in one tint when a colour was given, otherwise through
 * onAnyPanel() as a dark shape with a light rim. The text icon takes the same two routes.
 */
#include "TrayIcon.h"

#include "Lifecycle.h"
#include "StartUpSequence.h"
#include "core/Constants.h"
#include "core/Logging.h"
#include "platform/tray/TrayColors.h"
#include "ui/session/AboutWindow.h"
#include "ui/kit/Images.h"

#include <QApplication>
#include <QIconEngine>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QSystemTrayIcon>

#include <functional>

namespace qw {

QW_LOGGING_CATEGORY(lcTray, "AppDelegate")

namespace {
const QColor darkInk(0x3A, 0x41, 0x50);
const QColor lightHalo(0xF4, 0xF5, 0xF7);

// A tray that names no colour may be dark or light: the dark ink inside a light rim reads
// on either. `draw` paints the shape in the colour given, within the rectangle given.
QPixmap onAnyPanel(const QSize &size, const std::function<void(QPainter &, const QRect &, const QColor &)> &draw)
{
    // One pixel is kept free on each side for the rim: a 22 by 22 icon draws its shape in 20 by 20
    // pixels at (1, 1).
    const QRect inner = QRect(QPoint(0, 0), size).adjusted(1, 1, -1, -1);
    QPixmap rim(size);
    rim.fill(Qt::transparent);
    {
        // The painter's scope ends before the rim is used as a source below.
        QPainter p(&rim);
        draw(p, inner, lightHalo);
    }
    QPixmap out(size);
    out.fill(Qt::transparent);
    QPainter p(&out);
    // Eight copies, each shifted by one pixel, widen the light shape into an outline; the
    // unshifted one is left out because the dark shape goes there.
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
            if (dx || dy)
                p.drawPixmap(dx, dy, rim);
    draw(p, inner, darkInk);
    return out;
}

// A tray icon cannot carry a title; "QW" is drawn into the icon until the image arrives.
QIcon textIcon(const QString &text, const std::optional<QColor> &color)
{
    auto draw = [text](QPainter &p, const QRect &rect, const QColor &ink) {
        QFont f = p.font();
        f.setPixelSize(11);
        f.setBold(true);
        p.setFont(f);
        p.setPen(ink);
        p.drawText(rect, Qt::AlignCenter, text);
    };
    if (!color)
        return QIcon(onAnyPanel(QSize(22, 22), draw));
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    draw(p, pixmap.rect(), *color);
    return QIcon(pixmap);
}

const QString trayImage = QStringLiteral("logo_status_bar");

// The tray image at any size: in the tray's colour when it gave one, else in dark ink with a
// light rim, which reads on dark and light panels alike. It carries the theme's symbolic name
// whenever the theme has it, for trays that draw icons by name in their own colours.
class TrayIconEngine final : public QIconEngine {
public:
    // The theme is consulted once, here; if it lacks the icon the name stays empty and trays have
    // only the pixmaps to draw.
    explicit TrayIconEngine(std::optional<QColor> tint) : m_tint(tint)
    {
        const QString name = TrayIcon::symbolicIconName();
        if (QIcon::hasThemeIcon(name))
            m_themeName = name;
    }

    QString key() const override { return QStringLiteral("qw-status"); }
    QIconEngine *clone() const override { return new TrayIconEngine(*this); }
    QString iconName() override { return m_themeName; }
    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override { return size; }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        // The base class reports no sizes, so code that lists sizes before asking for pixmaps
        // would find none.
        return {QSize(16, 16), QSize(22, 22), QSize(24, 24), QSize(32, 32), QSize(48, 48)};
    }

    // Mode and state make no difference: a disabled or selected icon looks like the normal one.
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        Q_UNUSED(mode);
        Q_UNUSED(state);
        if (m_tint)
            return kit::tintedSymbol(trayImage, size, *m_tint);
        return onAnyPanel(size, [](QPainter &p, const QRect &rect, const QColor &ink) {
            p.drawPixmap(rect.topLeft(), kit::tintedSymbol(trayImage, rect.size(), ink));
        });
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        // Rendered in device pixels, then marked with the ratio to keep its logical size: a 22 by
        // 22 rectangle at ratio 2 gets a 44 by 44 pixmap drawn over 22 by 22 units.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap picture = pixmap((QSizeF(rect.size()) * ratio).toSize(), mode, state);
        picture.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect.topLeft(), picture);
    }

private:
    std::optional<QColor> m_tint;
    QString m_themeName;
};
} // namespace

QString TrayIcon::symbolicIconName() { return config::appId() + QStringLiteral("-symbolic"); }

TrayIcon::TrayIcon(Sleeper &sleeper, std::function<void()> openMainWindow, QObject *parent,
                   TrayForeground trayForeground)
    : QObject(parent),
      m_trayForeground(trayForeground ? std::move(trayForeground) : TrayForeground(systemTrayForeground))
{
    qCDebug(lcTray, "Starting status bar menu setup...");
    // Deleted in the destructor, since setContextMenu() does not take ownership.
    m_menu = new QMenu;
    QAction *show = m_menu->addAction(tr("Show QuillderWaven"));
    show->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    connect(show, &QAction::triggered, this, [openMainWindow] {
        if (openMainWindow)
            openMainWindow();
    });
    m_menu->addSeparator();
    connect(m_menu->addAction(tr("About QuillderWaven")), &QAction::triggered, this,
            [] { kit::AboutWindow::showNew(); });
    m_menu->addSeparator();
    QAction *quit = m_menu->addAction(tr("Quit QuillderWaven"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quit, &QAction::triggered, qApp, &quitApplication, Qt::QueuedConnection);

    m_tray = new QSystemTrayIcon(textIcon(QStringLiteral("QW"), m_trayForeground()), this);
    m_tray->setToolTip(QStringLiteral("QuillderWaven"));
    m_tray->setContextMenu(m_menu);
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            m_menu->popup(QCursor::pos());
    });
    m_tray->show();
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        qCInfo(lcTray, "No system tray on this desktop; closing the main window tells how to bring it back");

    // This object may go before the application, which is the owner runAfter() falls back on, so
    // the late call checks for it.
    QPointer<TrayIcon> self(this);
    runAfter(sleeper, imageDelay, [self] {
        if (self)
            self->loadImage();
    });
    qCDebug(lcTray, "Status bar menu setup completed successfully");
}

TrayIcon::~TrayIcon() { delete m_menu; }

void TrayIcon::loadImage()
{
    // Checked up front because a QIcon built on this engine does not count as null, even when the
    // engine has nothing to draw.
    if (!kit::hasImage(trayImage)) {
        qCDebug(lcTray, "Failed to load status bar image, keeping text fallback");
        return;
    }
    m_tray->setIcon(QIcon(new TrayIconEngine(m_trayForeground())));
    qCDebug(lcTray, "Status bar item created successfully with image");
}

} // namespace qw
