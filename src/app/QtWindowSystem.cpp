/*
 * Turns declared scenes into top-level Qt widgets and drives them through the ShellWindow
 * interface. A scene is only stored by declareScene; the first openWindow with its identifier
 * builds the widget, and later calls bring that one forward. Frames cross between the shell and Qt
 * in toShell and toQt, which both flip about the primary screen's height. Floating widgets are
 * also reported to the shared FloatingStacking object as they are added, raised and hidden. A
 * close of the main window is intercepted once attachDelegate has installed the event filter.
 */
#include "QtWindowSystem.h"

#include "FloatingStacking.h"
#include "Placement.h"
#include "core/Logging.h"
#include "platform/Coordinates.h"
#include "ui/kit/WindowLook.h"

#include "Lifecycle.h"
#include "platform/windows/AllWorkspaces.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

#include <array>
#include <cstdlib>
#include <cstring>

namespace qw {

QW_LOGGING_CATEGORY(lcAppDelegate, "AppDelegate")

double primaryScreenHeight()
{
    QList<QRectF> frames;
    for (QScreen *screen : QGuiApplication::screens())
        frames.append(QRectF(screen->geometry()));
    // The coordinate helper decides from all screen frames first; Qt's primary screen is asked
    // only when it gives no answer, and with no screen at all the height is 0.
    if (auto h = coords::primaryScreenHeight(frames))
        return *h;
    QScreen *primary = QGuiApplication::primaryScreen();
    return primary ? primary->geometry().height() : 0.0;
}

namespace {
// Turns a close of the main window into minimising it, so the process and the window live on.
// Without a tray nothing on screen leads back to a minimised window: the first close says so
// in the window (launching the program again brings it back) and offers to quit instead.
class CloseToMinimise : public QObject {
public:
    CloseToMinimise(std::function<bool()> hasTray, QObject *parent) : QObject(parent), m_hasTray(std::move(hasTray)) {}

protected:
    // Returning true keeps the event from the widget, returning false lets it through. Events
    // other than Close, and watched objects that are not the main window, pass untouched.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Close)
            return false;
        auto *window = qobject_cast<QWidget *>(watched);
        // The name is compared as a prefix, so a window whose object name carries something after
        // the main identifier is matched too.
        if (!window || !window->objectName().startsWith(mainWindowIdentifier()))
            return false;
        // A close event starts out accepted, and stopping it here does not change that: without
        // ignore() Qt would go on to close the window.
        static_cast<QCloseEvent *>(event)->ignore();
        // The tray is asked again at each close until the note has been shown. If a tray was there
        // at the first close and is gone at the second, the second still opens the note. An empty
        // function counts as no tray.
        if (!m_told && !(m_hasTray && m_hasTray())) {
            m_told = true;
            qCDebug(lcAppDelegate, "Main window close requested without a tray, telling how to come back");
            tellHowToComeBack(window);
            return true;
        }
        qCDebug(lcAppDelegate, "Main window close requested, minimizing instead...");
        window->showMinimized();
        return true;
    }

private:
    void tellHowToComeBack(QWidget *window)
    {
        auto *note = new QMessageBox(
            QMessageBox::Information, QCoreApplication::translate("CloseToMinimise", "QuillderWaven keeps running"),
            QCoreApplication::translate("CloseToMinimise",
                                        "QuillderWaven keeps working in the background. This desktop has no tray "
                                        "icon to bring the window back: start QuillderWaven again to see it."),
            QMessageBox::NoButton, window);
        note->setObjectName(QStringLiteral("closeNote"));
        note->setTextFormat(Qt::PlainText);
        // The note is made anew and frees itself when closed; as its parent, the window frees it
        // if it goes first.
        note->setAttribute(Qt::WA_DeleteOnClose);
        note->setWindowModality(Qt::WindowModal);
        QPushButton *minimise =
            note->addButton(QCoreApplication::translate("CloseToMinimise", "Minimize"), QMessageBox::AcceptRole);
        QPushButton *quit = note->addButton(QCoreApplication::translate("CloseToMinimise", "Quit QuillderWaven"),
                                            QMessageBox::DestructiveRole);
        // Enter and Escape both lead to minimising, so quitting takes a deliberate choice of the
        // other button.
        note->setDefaultButton(minimise);
        note->setEscapeButton(minimise);
        QPointer<QWidget> target(window);
        // With the window as context object the connection ends when the window is destroyed. The
        // button is compared by pointer, so everything except Quit minimises.
        connect(note, &QMessageBox::buttonClicked, window, [target, quit](QAbstractButton *clicked) {
            if (clicked == quit) {
                quitApplication();
                return;
            }
            if (target)
                target->showMinimized();
        });
        // open() returns at once instead of running a nested event loop: the event filter finishes
        // first, and the choice arrives later through the signal.
        note->open();
    }

    std::function<bool()> m_hasTray;
    bool m_told = false;
};

} // namespace

// winId() creates the native window if there is none yet, so this can be called before the widget
// is first shown. Null is ignored.
void showOnAllWorkspaces(QWidget *window)
{
    if (window)
        showWindowOnAllWorkspaces(window->winId());
}

namespace {
// The height is read anew for each conversion, so a change of screens counts from the next call
// on. The way back to Qt rounds to whole pixels: 10.6 becomes 11.
QRectF toShell(const QRect &geometry) { return coords::flip(QRectF(geometry), primaryScreenHeight()); }
QRect toQt(const QRectF &frame) { return coords::flip(frame, primaryScreenHeight()).toRect(); }
} // namespace

Qt::WindowFlags QtWindowSystem::floatingFlags(bool ignoresMouseEvents)
{
    // Bypassing the window manager also means that it does not keep the window on top, which is
    // why floating windows are handed to FloatingStacking as well.
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                            Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint | Qt::NoDropShadowWindowHint;
    if (ignoresMouseEvents)
        flags |= Qt::WindowTransparentForInput;
    return flags;
}

// Owns its widget but watches it through a QPointer, since the widget may be destroyed elsewhere.
// After that the getters give empty values and the setters do nothing, so callers need no check of
// their own.
class QtWindowSystem::Window final : public ShellWindow {
public:
    Window(QWidget *widget, Kind kind, FloatingStacking &stacking, std::function<bool()> hasTray)
        : m_widget(widget), m_kind(kind), m_stacking(stacking), m_hasTray(std::move(hasTray))
    {}
    ~Window() override
    {
        // The stacking is told while the widget still exists; after the delete its pointer would
        // no longer be valid.
        if (m_widget)
            m_stacking.hidden(m_widget);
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
    // Opacity 0 takes a floating window out of the stacking although Qt still counts it as
    // visible. Setting the opacity back to 1 does not enter it again: that takes
    // raiseWithoutActivating.
    void setAlpha(qreal alpha) override
    {
        if (!m_widget)
            return;
        m_widget->setWindowOpacity(alpha);
        // An invisible window need not stay on top.
        if (alpha <= 0 && m_kind == Kind::floating)
            m_stacking.hidden(m_widget);
    }
    void raiseWithoutActivating() override
    {
        if (!m_widget)
            return;
        if (!m_widget->isVisible())
            m_widget->show();
        m_widget->raise();
        if (m_kind == Kind::floating)
            m_stacking.shown(m_widget);
    }
    void applyMainStyle() override
    {
        if (!m_widget)
            return;
        kit::applyWindowLook(m_widget);
        showOnAllWorkspaces(m_widget);
    }
    void applyFloatingStyle(bool ignoresMouseEvents) override
    {
        if (!m_widget)
            return;
        const Qt::WindowFlags wanted = floatingFlags(ignoresMouseEvents);
        // Created with these flags; changing them re-creates the native window, so only
        // when something else changed them.
        if ((m_widget->windowFlags() & ~Qt::WindowType_Mask) != (wanted & ~Qt::WindowType_Mask) ||
            m_widget->windowType() != Qt::Tool) {
            // setWindowFlags hides the widget, so its visibility is noted before the call and
            // restored after it.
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
        // A second call does nothing; two filters would each keep their own record of whether the
        // note was shown. The delegate is a child of the widget and goes with it.
        if (!m_widget || m_delegate)
            return;
        m_delegate = new CloseToMinimise(m_hasTray, m_widget);
        m_widget->installEventFilter(m_delegate);
    }

private:
    QPointer<QWidget> m_widget;
    Kind m_kind;
    // Belongs to the QtWindowSystem, which declares it ahead of its windows; members are destroyed
    // in reverse order, so this reference holds even in the destructor.
    FloatingStacking &m_stacking;
    std::function<bool()> m_hasTray;
    QObject *m_delegate = nullptr;
};

QtWindowSystem::QtWindowSystem(std::shared_ptr<WindowStacking> stacking, std::function<bool()> hasTray)
    : m_stacking(std::make_unique<FloatingStacking>(std::move(stacking))),
      m_hasTray(hasTray ? std::move(hasTray) : std::function<bool()>(&QSystemTrayIcon::isSystemTrayAvailable))
{}

// Defined here because the header only forward-declares FloatingStacking and Window, and their
// unique_ptrs need the complete types to delete them.
QtWindowSystem::~QtWindowSystem() = default;

// Duplicates are not checked: of two scenes with one identifier, openWindow uses the one declared
// first.
void QtWindowSystem::declareScene(Scene scene) { m_scenes.push_back(std::move(scene)); }

QList<ShellWindow *> QtWindowSystem::windows() const
{
    // The pointers are borrowed from m_windows. Entries whose widget is gone stay in that list but
    // are left out here.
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
        // An entry whose widget was destroyed does not count as open, so the scene is then built
        // afresh.
        if (w->identifier() != identifier || !w->widget())
            continue;
        QWidget *widget = w->widget();
        if (w->kind() == Kind::main && m_mainHeldHidden)
            return;
        if (w->kind() == Kind::main) {
            // A plain show() would leave a minimised window minimised.
            if (widget->isMinimized())
                widget->showNormal();
            else
                widget->show();
            widget->raise();
            widget->activateWindow();
        } else {
            // No activateWindow() here: a floating window must not take the focus from the program
            // the user is typing in.
            widget->show();
            widget->raise();
        }
        return;
    }
    auto scene =
        std::find_if(m_scenes.begin(), m_scenes.end(), [&](const Scene &s) { return s.identifier == identifier; });
    // An identifier nobody declared opens nothing.
    if (scene == m_scenes.end())
        return;

    auto *widget = new QWidget(nullptr, scene->kind == Kind::floating ? floatingFlags(scene->ignoresMouseEvents)
                                                                      : Qt::WindowFlags(Qt::Window));
    widget->setObjectName(scene->identifier);
    widget->setWindowTitle(scene->title);
    if (scene->kind == Kind::floating) {
        // Set before the first show, because transparency has to be known when the native window
        // is created.
        widget->setAttribute(Qt::WA_TranslucentBackground);
        widget->setAttribute(Qt::WA_ShowWithoutActivating);
        widget->setAttribute(Qt::WA_X11DoNotAcceptFocus);
        widget->setFocusPolicy(Qt::NoFocus);
    }
    auto *layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout makes the content a child of the window, so both are deleted together.
    if (scene->makeContent)
        layout->addWidget(scene->makeContent(widget));
    m_windows.push_back(std::make_unique<Window>(widget, scene->kind, *m_stacking, m_hasTray));
    if (scene->kind == Kind::floating)
        m_stacking->add(widget);

    if (scene->kind == Kind::floating) {
        // Parked and invisible until placed over a selection.
        widget->setGeometry(toQt(placement::parkingFrame));
        widget->setWindowOpacity(placement::hiddenAlpha);
        widget->show();
    } else if (m_mainHeldHidden) {
        // Sized but not shown; once the hold is released, the next openWindow finds this widget
        // and shows it.
        widget->resize(scene->defaultSize);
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
    // Each screen gives two frames: the whole of it, and the part left free by panels and docks.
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
