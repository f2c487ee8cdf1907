#include "AccessibleTree.h"

#include <algorithm>

#include <QAccessible>
#include <QAccessibleEvent>
#include <QAccessibleWidget>
#include <QApplication>
#include <QChildEvent>
#include <QList>
#include <QPointer>
#include <QScreen>
#include <QSet>
#include <QTimer>
#include <QWidget>

namespace qw::kit {

namespace {

// An interface of no object that holds the id Qt would hand out next. Qt's cache gives the id
// of the newest interface again once its object is gone, and a client still holds that id with
// the gone object's role, name and states: each announced removal moves the holder forward.
class IdHolder final : public QAccessibleInterface {
public:
    bool isValid() const override { return false; }
    QObject *object() const override { return nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override { return nullptr; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text) const override { return {}; }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override { return {}; }
    QAccessible::Role role() const override { return QAccessible::NoRole; }
    QAccessible::State state() const override { return {}; }
};

constexpr char goneProperty[] = "_qw_accessible_gone";
constexpr char parkedProperty[] = "_qw_accessible_parked";

// A window placed where no screen is (a floating window parked until it is needed) is not
// shown to anyone, whatever Qt thinks of a mapped window.
bool offEveryScreen(const QWidget *window)
{
    const QRect frame = window->frameGeometry();
    const auto screens = QGuiApplication::screens();
    return !screens.isEmpty() && std::none_of(screens.cbegin(), screens.cend(), [&](const QScreen *screen) {
        return screen->geometry().intersects(frame);
    });
}

// Our windows are plain widgets, which Qt presents as fillers: a window is a frame to
// assistive tools, and one parked off every screen is not showing.
class WindowAccessible final : public QAccessibleWidget {
public:
    explicit WindowAccessible(QWidget *window) : QAccessibleWidget(window, QAccessible::Window) {}

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        if (offEveryScreen(widget())) {
            s.invisible = true;
            s.offscreen = true;
        }
        return s;
    }
};

QAccessibleInterface *windowAccessible(const QString &className, QObject *object)
{
    // Asked for each class up the hierarchy: only widgets of no interface of their own reach
    // the plain widget's name, dialogs and message boxes have theirs.
    if (className != QLatin1String("QWidget") || !object || !object->isWidgetType())
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    if (!widget->isWindow() || widget->windowType() == Qt::Popup || widget->windowType() == Qt::ToolTip)
        return nullptr;
    return new WindowAccessible(widget);
}

class TreeFollower final : public QObject {
public:
    TreeFollower()
    {
        m_flush.setSingleShot(true);
        m_flush.setInterval(0);
        connect(&m_flush, &QTimer::timeout, this, &TreeFollower::announceJoined);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::ChildAdded:
            // The child is still being built: announced once the event loop turns.
            if (watched->isWidgetType())
                joined(static_cast<QChildEvent *>(event)->child());
            break;
        case QEvent::ParentChange: joined(watched); break;
        case QEvent::Show:
            // A window joins the application's children when it is first shown.
            if (watched->isWidgetType() && static_cast<QWidget *>(watched)->isWindow())
                joined(watched);
            break;
        case QEvent::Move:
            if (watched->isWidgetType() && static_cast<QWidget *>(watched)->isWindow())
                tellShowing(static_cast<QWidget *>(watched));
            break;
        case QEvent::ParentAboutToChange:
        case QEvent::DeferredDelete: left(watched); break;
        default: break;
        }
        return false;
    }

private:
    void joined(QObject *object)
    {
        if (!object || !object->isWidgetType() || !QAccessible::isActive())
            return;
        m_joined.append(object);
        if (!m_flush.isActive())
            m_flush.start();
    }

    // Qt says a shown window is showing and says nothing when it moves: a client that keeps
    // states is told when a window is parked off every screen and when it comes back.
    void tellShowing(QWidget *window)
    {
        if (!QAccessible::isActive() || !window->isVisible())
            return;
        const bool parked = offEveryScreen(window);
        if (window->property(parkedProperty).toBool() == parked)
            return;
        window->setProperty(parkedProperty, parked);
        QAccessibleEvent event(window, parked ? QAccessible::ObjectHide : QAccessible::ObjectShow);
        QAccessible::updateAccessibility(&event);
    }

public:
    void left(QObject *object)
    {
        if (!object->isWidgetType() || !QAccessible::isActive())
            return;
        auto *widget = static_cast<QWidget *>(object);
        if (widget->isWindow() ? !widget->windowHandle() : !widget->parentWidget())
            return; // never part of the tree
        if (object->property(goneProperty).toBool())
            return; // told already
        object->setProperty(goneProperty, true);
        QAccessibleEvent gone(object, QAccessible::ObjectDestroyed);
        QAccessible::updateAccessibility(&gone);
        holdNextId();
    }

private:
    // Announces the widgets that joined, each once, and none inside another one announced:
    // a client reads the new widget's children when it first asks for them.
    void announceJoined()
    {
        const QList<QPointer<QObject>> joined = std::exchange(m_joined, {});
        QSet<QObject *> all;
        for (const QPointer<QObject> &object : joined)
            if (object)
                all.insert(object.data());
        QSet<QObject *> done;
        for (const QPointer<QObject> &object : joined) {
            if (!object || done.contains(object.data()))
                continue;
            auto *widget = static_cast<QWidget *>(object.data());
            if (!widget->parentWidget() && !widget->isWindow())
                continue;
            bool inside = false;
            for (QObject *up = widget->parent(); up && !inside; up = up->parent())
                inside = all.contains(up);
            if (inside)
                continue;
            done.insert(widget);
            widget->setProperty(goneProperty, false);
            QAccessibleEvent created(widget, QAccessible::ObjectCreated);
            QAccessible::updateAccessibility(&created);
            if (widget->isWindow()) {
                // After Qt's own "showing" of the window just shown.
                widget->setProperty(parkedProperty, QVariant());
                tellShowing(widget);
            }
        }
    }

    void holdNextId()
    {
        auto *next = new IdHolder;
        QAccessible::registerAccessibleInterface(next);
        if (m_holder)
            QAccessible::deleteAccessibleInterface(m_holder);
        m_holder = QAccessible::uniqueId(next);
    }

    QTimer m_flush;
    QList<QPointer<QObject>> m_joined;
    QAccessible::Id m_holder = 0;
};

TreeFollower *follower()
{
    static TreeFollower *follower = [] {
        QAccessible::installFactory(&windowAccessible);
        auto *f = new TreeFollower;
        f->setParent(qApp);
        qApp->installEventFilter(f);
        return f;
    }();
    return follower;
}

} // namespace

void followAccessibleTree() { follower(); }

void deleteAnnounced(QWidget *widget)
{
    if (!widget)
        return;
    follower()->left(widget);
    delete widget;
}

} // namespace qw::kit
