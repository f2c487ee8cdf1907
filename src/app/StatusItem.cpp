/*
 * Puts up a tray icon with drawn text at once, then swaps in the real image after a delay run by
 * the sleeper. The constructor builds the menu, hands it to the tray icon and queues loadImage();
 * a failed load leaves the text icon in place. The one menu serves both as the tray's context menu
 * and as the popup for a plain click.
 */
#include "StatusItem.h"

#include "Lifecycle.h"
#include "StartUpSequence.h"
#include "core/Logging.h"
#include "ui/kit/AboutWindow.h"
#include "ui/kit/Images.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QSystemTrayIcon>

namespace qw {

QW_LOGGING_CATEGORY(lcStatus, "AppDelegate")

namespace {
// A tray icon cannot carry a title; "QW" is drawn into the icon until the image arrives.
QIcon textIcon(const QString &text)
{
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    QFont f = p.font();
    f.setPixelSize(11);
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(0x3A, 0x41, 0x50));
    p.drawText(pixmap.rect(), Qt::AlignCenter, text);
    return QIcon(pixmap);
}
} // namespace

StatusItem::StatusItem(Sleeper &sleeper, std::function<void()> openMainWindow, QObject *parent) : QObject(parent)
{
    qCDebug(lcStatus, "Starting status bar menu setup...");
    // Has no parent, as a QMenu accepts only a widget and this is a plain QObject; the destructor
    // deletes it.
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
    // Queued, so quitting starts from the event loop after the menu has finished handling the
    // click.
    connect(quit, &QAction::triggered, qApp, &quitApplication, Qt::QueuedConnection);

    m_tray = new QSystemTrayIcon(textIcon(QStringLiteral("QW")), this);
    m_tray->setToolTip(QStringLiteral("QuillderWaven"));
    m_tray->setContextMenu(m_menu);
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            m_menu->popup(QCursor::pos());
    });
    // Qt adds the icon later if a tray appears after this, so it is shown even when none is
    // available.
    m_tray->show();
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        qCInfo(lcStatus, "No system tray on this desktop; the main window stays reachable");

    // runAfter() is given no owner and so watches the application; this guard covers the item
    // being destroyed earlier.
    QPointer<StatusItem> self(this);
    runAfter(sleeper, imageDelay, [self] {
        if (self)
            self->loadImage();
    });
    qCDebug(lcStatus, "Status bar menu setup completed successfully");
}

StatusItem::~StatusItem() { delete m_menu; }

void StatusItem::loadImage()
{
    const QIcon icon = kit::symbol(QStringLiteral("logo_status_bar"));
    if (icon.isNull()) {
        qCDebug(lcStatus, "Failed to load status bar image, keeping text fallback");
        return;
    }
    m_tray->setIcon(icon);
    qCDebug(lcStatus, "Status bar item created successfully with image");
}

} // namespace qw
