#include "QtWindowSystem.h"

#include "Placement.h"
#include "core/Logging.h"
#include "platform/Coordinates.h"
#include "ui/kit/WindowLook.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include <xcb/xcb.h>

namespace qw {

QW_LOGGING_CATEGORY(lcAppDelegate, "AppDelegate")

double primaryScreenHeight()
{
    QList<QRectF> frames;
    for (QScreen *screen : QGuiApplication::screens())
        frames.append(QRectF(screen->geometry()));
    if (auto h = coords::primaryScreenHeight(frames))
        return *h;
    QScreen *primary = QGuiApplication::primaryScreen();
    return primary ? primary->geometry().height() : 0.0;
}

namespace {
// Turns a close of the main window into minimising it, so the process and the window live on.
class CloseToMinimise : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Close)
            return false;
        auto *window = qobject_cast<QWidget *>(watched);
        if (!window || !window->objectName().startsWith(mainWindowIdentifier()))
            return false;
        qCDebug(lcAppDelegate, "Main window close requested, minimizing instead...");
        static_cast<QCloseEvent *>(event)->ignore();
        window->showMinimized();
        return true;
    }
};

// Without a window manager nothing keeps the floating windows above the application they point
// at: the X server stacks whatever was mapped or raised last on top. While a floating window is
// shown, the root window's substructure is followed, and the shown windows are raised again
// when another top-level window is mapped or restacked above them. While every floating window
// is parked nothing is followed, so an idle process gets no events from it.
class FloatingStacking final : public QAbstractNativeEventFilter {
public:
    // The process's one follower; null off X11.
    static FloatingStacking *instance()
    {
        static FloatingStacking *stacking = [] () -> FloatingStacking * {
            auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
            if (!x11 || !x11->connection())
                return nullptr;
            return new FloatingStacking(x11->connection());
        }();
        return stacking;
    }

    // A floating window, shown or not: a window restacked directly above one of them may be
    // above the shown ones too.
    void add(QWidget *window)
    {
        m_floating.removeAll(nullptr);
        m_floating.append(window);
    }

    // The window was placed and raised: from now on it is kept above the others.
    void shown(QWidget *window)
    {
        m_shown.removeAll(window);
        m_shown.removeAll(nullptr);
        m_shown.append(window);   // raised last: topmost
        m_raises = 0;
        m_fight.invalidate();
        follow(true);
    }
    void hidden(QWidget *window)
    {
        m_shown.removeAll(window);
        m_shown.removeAll(nullptr);
        if (m_shown.isEmpty())
            follow(false);
    }
    bool isFollowing() const { return m_following; }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (!m_qtMaskKnown || eventType != "xcb_generic_event_t")
            return false;
        auto *event = static_cast<xcb_generic_event_t *>(message);
        const uint8_t type = event->response_type & 0x7f;
        switch (type) {
        case XCB_CREATE_NOTIFY: case XCB_DESTROY_NOTIFY: case XCB_UNMAP_NOTIFY: case XCB_MAP_NOTIFY:
        case XCB_REPARENT_NOTIFY: case XCB_CONFIGURE_NOTIFY: case XCB_GRAVITY_NOTIFY: case XCB_CIRCULATE_NOTIFY:
            break;
        default:
            return false;
        }
        // Every substructure event carries the parent (here the root) and the child first.
        const auto *words = reinterpret_cast<const uint32_t *>(event);
        const xcb_window_t parent = words[1];
        const xcb_window_t child = words[2];
        if (parent != m_root || child == m_root)
            return false;
        if (!m_following) {
            // Still queued from before the selection was dropped.
        } else if (type == XCB_CONFIGURE_NOTIFY) {
            const auto *configure = reinterpret_cast<const xcb_configure_notify_event_t *>(event);
            // Now directly above one of ours, so above it; a move keeps its old sibling.
            if (!configure->override_redirect && !isFloating(configure->window) && isFloating(configure->above_sibling))
                raiseAgain();
        } else if (type == XCB_MAP_NOTIFY) {
            // Menus and tooltips (override-redirect) may cover the button; applications may not.
            const auto *map = reinterpret_cast<const xcb_map_notify_event_t *>(event);
            if (!map->override_redirect && !isFloating(map->window))
                raiseAgain();
        } else if (type == XCB_CIRCULATE_NOTIFY) {
            const auto *circulate = reinterpret_cast<const xcb_circulate_notify_event_t *>(event);
            if (circulate->place == XCB_PLACE_ON_TOP && !isFloating(circulate->window))
                raiseAgain();
        }
        // Only asked for here: Qt's own handling of root events (screen changes) is not
        // meant for them.
        return !m_qtFollowsSubstructure;
    }

private:
    explicit FloatingStacking(xcb_connection_t *connection) : m_connection(connection)
    {
        const xcb_setup_t *setup = xcb_get_setup(connection);
        int screen = 0;
        char *host = nullptr;
        int display = 0;
        if (xcb_parse_display(nullptr, &host, &display, &screen))
            free(host);
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
        for (int i = 0; i < screen && it.rem > 1; ++i)
            xcb_screen_next(&it);
        m_root = it.data ? it.data->root : xcb_window_t(XCB_WINDOW_NONE);
        qApp->installNativeEventFilter(this);
    }

    bool isFloating(xcb_window_t window) const
    {
        if (window == XCB_WINDOW_NONE)
            return false;
        for (const QPointer<QWidget> &w : m_floating)
            if (w && w->internalWinId() == window)
                return true;
        return false;
    }

    void raiseAgain()
    {
        // Another client that keeps its window on top the same way would answer each raise
        // with its own: at most a burst of raises a second, so such a race costs nothing.
        if (!m_fight.isValid() || m_fight.elapsed() > 1000) {
            m_fight.start();
            m_raises = 0;
        }
        if (++m_raises > 20) {
            if (m_raises == 21)
                qCDebug(lcAppDelegate, "Floating windows restacked too often, not raising them for now");
            return;
        }
        for (const QPointer<QWidget> &w : m_shown)
            if (w)
                w->raise();
    }

    void follow(bool on)
    {
        if (on == m_following || m_root == XCB_WINDOW_NONE)
            return;
        if (!m_qtMaskKnown) {
            // The mask Qt gave the root, which this client's selection replaces: read once.
            xcb_get_window_attributes_reply_t *reply = xcb_get_window_attributes_reply(
                m_connection, xcb_get_window_attributes(m_connection, m_root), nullptr);
            if (!reply)
                return;
            m_qtMask = reply->your_event_mask;
            m_qtFollowsSubstructure = (m_qtMask & XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY) != 0;
            m_qtMaskKnown = true;
            free(reply);
        }
        const uint32_t mask = on ? (m_qtMask | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY) : m_qtMask;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_connection);
        m_following = on;
    }

    xcb_connection_t *m_connection;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    uint32_t m_qtMask = 0;
    bool m_qtMaskKnown = false;
    bool m_qtFollowsSubstructure = false;
    bool m_following = false;
    QList<QPointer<QWidget>> m_shown;
    QList<QPointer<QWidget>> m_floating;
    QElapsedTimer m_fight;
    int m_raises = 0;
};

QRectF toShell(const QRect &geometry) { return coords::flip(QRectF(geometry), primaryScreenHeight()); }
QRect toQt(const QRectF &frame) { return coords::flip(frame, primaryScreenHeight()).toRect(); }
} // namespace

Qt::WindowFlags QtWindowSystem::floatingFlags(bool ignoresMouseEvents)
{
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                            | Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint
                            | Qt::NoDropShadowWindowHint;
    if (ignoresMouseEvents)
        flags |= Qt::WindowTransparentForInput;
    return flags;
}

class QtWindowSystem::Window final : public ShellWindow {
public:
    Window(QWidget *widget, Kind kind) : m_widget(widget), m_kind(kind) {}
    ~Window() override
    {
        if (auto *stacking = FloatingStacking::instance(); stacking && m_widget)
            stacking->hidden(m_widget);
        delete m_widget.data();
    }

    QWidget *widget() const { return m_widget; }
    Kind kind() const { return m_kind; }

    QString identifier() const override { return m_widget ? m_widget->objectName() : QString(); }
    QRectF frame() const override { return m_widget ? toShell(m_widget->geometry()) : QRectF(); }
    void setFrame(const QRectF &frame, bool display) override
    {
        if (!m_widget)
            return;
        m_widget->setGeometry(toQt(frame));
        if (display)
            m_widget->update();
    }
    qreal alpha() const override { return m_widget ? m_widget->windowOpacity() : 0.0; }
    void setAlpha(qreal alpha) override
    {
        if (!m_widget)
            return;
        m_widget->setWindowOpacity(alpha);
        // An invisible window need not stay on top.
        if (alpha <= 0 && m_kind == Kind::floating)
            if (auto *stacking = FloatingStacking::instance())
                stacking->hidden(m_widget);
    }
    void orderFrontRegardless() override
    {
        if (!m_widget)
            return;
        if (!m_widget->isVisible())
            m_widget->show();
        m_widget->raise();
        if (m_kind == Kind::floating)
            if (auto *stacking = FloatingStacking::instance())
                stacking->shown(m_widget);
    }
    void applyMainStyle() override
    {
        if (!m_widget)
            return;
        kit::applyWindowLook(m_widget);
    }
    void applyFloatingStyle(bool ignoresMouseEvents) override
    {
        if (!m_widget)
            return;
        const Qt::WindowFlags wanted = floatingFlags(ignoresMouseEvents);
        // Created with these flags; changing them re-creates the native window, so only
        // when something else changed them.
        if ((m_widget->windowFlags() & ~Qt::WindowType_Mask) != (wanted & ~Qt::WindowType_Mask)
            || m_widget->windowType() != Qt::Tool) {
            const bool visible = m_widget->isVisible();
            m_widget->setWindowFlags(wanted);
            if (visible)
                m_widget->show();
        }
        m_widget->setAttribute(Qt::WA_ShowWithoutActivating);
    }
    bool hasDelegate() const override { return m_delegate != nullptr; }
    void attachDelegate() override
    {
        if (!m_widget || m_delegate)
            return;
        m_delegate = new CloseToMinimise(m_widget);
        m_widget->installEventFilter(m_delegate);
    }

private:
    QPointer<QWidget> m_widget;
    Kind m_kind;
    QObject *m_delegate = nullptr;
};

QtWindowSystem::QtWindowSystem() = default;
QtWindowSystem::~QtWindowSystem() = default;

void QtWindowSystem::declareScene(Scene scene) { m_scenes.push_back(std::move(scene)); }

QList<ShellWindow *> QtWindowSystem::windows() const
{
    QList<ShellWindow *> out;
    for (const auto &w : m_windows)
        if (w->widget())
            out.append(w.get());
    return out;
}

QWidget *QtWindowSystem::widget(const QString &identifier) const
{
    for (const auto &w : m_windows)
        if (w->identifier() == identifier)
            return w->widget();
    return nullptr;
}

void QtWindowSystem::openWindow(const QString &identifier)
{
    // One window per scene: opening an existing one brings it forward.
    for (const auto &w : m_windows) {
        if (w->identifier() != identifier || !w->widget())
            continue;
        QWidget *widget = w->widget();
        if (w->kind() == Kind::main) {
            if (widget->isMinimized())
                widget->showNormal();
            else
                widget->show();
            widget->raise();
            widget->activateWindow();
        } else {
            widget->show();
            widget->raise();
        }
        return;
    }
    auto scene = std::find_if(m_scenes.begin(), m_scenes.end(), [&](const Scene &s) { return s.identifier == identifier; });
    if (scene == m_scenes.end())
        return;

    auto *widget = new QWidget(nullptr, scene->kind == Kind::floating ? floatingFlags(scene->ignoresMouseEvents)
                                                                     : Qt::WindowFlags(Qt::Window));
    widget->setObjectName(scene->identifier);
    widget->setWindowTitle(scene->title);
    if (scene->kind == Kind::floating) {
        widget->setAttribute(Qt::WA_TranslucentBackground);
        widget->setAttribute(Qt::WA_ShowWithoutActivating);
        widget->setAttribute(Qt::WA_X11DoNotAcceptFocus);
        widget->setFocusPolicy(Qt::NoFocus);
    }
    auto *layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    if (scene->makeContent)
        layout->addWidget(scene->makeContent(widget));
    m_windows.push_back(std::make_unique<Window>(widget, scene->kind));
    if (scene->kind == Kind::floating)
        if (auto *stacking = FloatingStacking::instance())
            stacking->add(widget);

    if (scene->kind == Kind::floating) {
        // Parked and invisible until placed over a selection.
        widget->setGeometry(toQt(placement::parkingFrame));
        widget->setWindowOpacity(placement::hiddenAlpha);
        widget->show();
    } else {
        widget->resize(scene->defaultSize);
        widget->show();
        widget->raise();
        widget->activateWindow();
    }
}

QList<ScreenInfo> QtWindowSystem::screens() const
{
    QList<ScreenInfo> out;
    for (QScreen *screen : QGuiApplication::screens())
        out.append({toShell(screen->geometry()), toShell(screen->availableGeometry())});
    return out;
}

std::optional<ScreenInfo> QtWindowSystem::mainScreen() const
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return std::nullopt;
    return ScreenInfo{toShell(screen->geometry()), toShell(screen->availableGeometry())};
}

void QtWindowSystem::setLightAppearance()
{
    // Light whatever the desktop's theme says; ui-gallery draws with the same set-up.
    kit::applyApplicationLook();
}

} // namespace qw
