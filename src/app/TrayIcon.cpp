#include "TrayIcon.h"

#include "Lifecycle.h"
#include "StartUpSequence.h"
#include "core/Constants.h"
#include "core/Logging.h"
#include "platform/tray/TrayColors.h"
#include "ui/kit/AboutWindow.h"
#include "ui/kit/Images.h"

#include <QApplication>
#include <QIconEngine>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QSystemTrayIcon>

namespace qw {

QW_LOGGING_CATEGORY(lcTray, "AppDelegate")

namespace {
// A tray icon cannot carry a title; "QW" is drawn into the icon until the image arrives.
QIcon textIcon(const QString &text, const QColor &color)
{
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    QFont f = p.font();
    f.setPixelSize(11);
    f.setBold(true);
    p.setFont(f);
    p.setPen(color);
    p.drawText(pixmap.rect(), Qt::AlignCenter, text);
    return QIcon(pixmap);
}

const QString trayImage = QStringLiteral("logo_status_bar");

// The tray image at any size: in the tray's colour when it gave one, else the theme's
// symbolic icon when installed, else the image itself. It carries the theme name whenever
// the theme has it, for trays that draw icons by name.
class TrayIconEngine final : public QIconEngine {
public:
    explicit TrayIconEngine(std::optional<QColor> tint) : m_tint(tint)
    {
        const QString name = TrayIcon::symbolicIconName();
        if (QIcon::hasThemeIcon(name)) {
            m_themeName = name;
            m_theme = QIcon::fromTheme(name);
        }
    }

    QString key() const override { return QStringLiteral("qw-status"); }
    QIconEngine *clone() const override { return new TrayIconEngine(*this); }
    QString iconName() override { return m_themeName; }
    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override { return size; }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        return {QSize(16, 16), QSize(22, 22), QSize(24, 24), QSize(32, 32), QSize(48, 48)};
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        if (m_tint)
            return kit::tintedSymbol(trayImage, size, *m_tint);
        if (!m_theme.isNull())
            return m_theme.pixmap(size, mode, state);
        return kit::image(trayImage, size);
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap picture = pixmap((QSizeF(rect.size()) * ratio).toSize(), mode, state);
        picture.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect.topLeft(), picture);
    }

private:
    std::optional<QColor> m_tint;
    QString m_themeName;
    QIcon m_theme;
};
} // namespace

QString TrayIcon::symbolicIconName() { return config::appId() + QStringLiteral("-symbolic"); }

TrayIcon::TrayIcon(Sleeper &sleeper, std::function<void()> openMainWindow, QObject *parent,
                   TrayForeground trayForeground)
    : QObject(parent), m_trayForeground(trayForeground ? std::move(trayForeground) : TrayForeground(systemTrayForeground))
{
    qCDebug(lcTray, "Starting status bar menu setup...");
    m_menu = new QMenu;
    QAction *show = m_menu->addAction(tr("Show QuillderWaven"));
    show->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    connect(show, &QAction::triggered, this, [openMainWindow] {
        if (openMainWindow)
            openMainWindow();
    });
    m_menu->addSeparator();
    connect(m_menu->addAction(tr("About QuillderWaven")), &QAction::triggered, this, [] { kit::AboutWindow::showNew(); });
    m_menu->addSeparator();
    QAction *quit = m_menu->addAction(tr("Quit QuillderWaven"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quit, &QAction::triggered, qApp, &quitApplication, Qt::QueuedConnection);

    m_tray = new QSystemTrayIcon(textIcon(QStringLiteral("QW"), m_trayForeground().value_or(QColor(0x3A, 0x41, 0x50))), this);
    m_tray->setToolTip(QStringLiteral("QuillderWaven"));
    m_tray->setContextMenu(m_menu);
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            m_menu->popup(QCursor::pos());
    });
    m_tray->show();
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        qCInfo(lcTray, "No system tray on this desktop; the main window stays reachable");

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
    if (!kit::hasImage(trayImage)) {
        qCDebug(lcTray, "Failed to load status bar image, keeping text fallback");
        return;
    }
    m_tray->setIcon(QIcon(new TrayIconEngine(m_trayForeground())));
    qCDebug(lcTray, "Status bar item created successfully with image");
}

} // namespace qw
