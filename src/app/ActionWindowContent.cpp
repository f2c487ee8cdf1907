#include "ActionWindowContent.h"

#include "FloatingWindowPlacer.h"
#include "Placement.h"
#include "StartUpSequence.h"
#include "ui/floating/ActionView.h"
#include "ui/floating/OverlayStateModel.h"
#include "core/Logging.h"

#include <QGuiApplication>
#include <QPainterPath>
#include <QWindow>

QW_LOGGING_CATEGORY(lcWindowContents, "FloatingWindows")

namespace qw {

ActionWindowContent::ActionWindowContent(OverlayStateModel &model, FloatingWindowPlacer &placer, Sleeper &sleeper,
                                         ActionViewHooks hooks, bool shapeMask, QWidget *parent,
                                         ActionMenuServices services)
    : QWidget(parent), m_model(model), m_placer(placer), m_sleeper(sleeper), m_hooks(std::move(hooks)),
      m_services(std::move(services)), m_shapeMask(shapeMask)
{
    setAttribute(Qt::WA_TranslucentBackground);
    m_placer.holdRepaintsWhileParked(this);
    m_placer.onLockChange(this, [this] { updateKeyGrabs(); });
    connect(&m_model, &OverlayStateModel::changed, this, [this] { m_placer.updateRepaints(); });
    connect(&m_model, &OverlayStateModel::changed, this, &ActionWindowContent::refresh);
    connect(&m_model, &OverlayStateModel::actionToolStateAssigned, this,
            [this](ActionToolState previous, ActionToolState current) {
                if (previous == current || !m_model.isActionConfigured())
                    return;
                // Each change schedules its own placement; it reads the state when it runs.
                QPointer<ActionWindowContent> self(this);
                runAfter(m_sleeper, placement::placementDelay, [self] {
                    if (self)
                        self->m_placer.positionActionWindow();
                });
            });
    refresh();
}

void ActionWindowContent::refresh()
{
    if (!m_model.isActionConfigured() || m_view)
        return;
    m_view = new ActionView(m_model, m_hooks, m_services, this);
    m_view->show();
    layoutView();
    updateKeyGrabs();
    connect(m_view, &ActionView::measuredSizeChanged, this, [this](QSize size) {
        m_placer.resizeActionWindow(QSizeF(size));
        layoutView();
    });
    // The first resize, once the menu has been laid out.
    QPointer<ActionWindowContent> self(this);
    runAfter(m_sleeper, placement::firstResizeDelay, [self] {
        if (self && self->m_view)
            self->m_placer.resizeActionWindow(QSizeF(self->m_view->measuredSize()));
    });
}

void ActionWindowContent::setStoreReadable(bool readable)
{
    m_services.storeReadable = readable;
    if (m_view)
        m_view->state().setStoreReadable(readable);
}

void ActionWindowContent::resizeEvent(QResizeEvent *) { layoutView(); }

namespace {
// Each key with Shift, Ctrl and Alt held in every combination: a grab takes a key with exactly
// its modifiers, and a modified key left out would reach the editor (Shift+Return a line break
// over the selection).
QList<QKeyCombination> withHeldModifiers(std::initializer_list<Qt::Key> keys)
{
    QList<QKeyCombination> out;
    for (const Qt::Key key : keys)
        for (int held = 0; held < 8; ++held) {
            Qt::KeyboardModifiers modifiers;
            if (held & 1)
                modifiers |= Qt::ShiftModifier;
            if (held & 2)
                modifiers |= Qt::ControlModifier;
            if (held & 4)
                modifiers |= Qt::AltModifier;
            out << QKeyCombination(modifiers, key);
        }
    return out;
}
} // namespace

QList<QKeyCombination> ActionWindowContent::menuKeys()
{
    return withHeldModifiers({Qt::Key_Up, Qt::Key_Down, Qt::Key_Left, Qt::Key_Right, Qt::Key_Tab, Qt::Key_Home,
                              Qt::Key_End, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape});
}

QList<QKeyCombination> ActionWindowContent::loadingKeys() { return withHeldModifiers({Qt::Key_Escape}); }

void ActionWindowContent::followModelForGrabs()
{
    connect(&m_model, &OverlayStateModel::changed, this, &ActionWindowContent::updateKeyGrabs, Qt::UniqueConnection);
    connect(&m_model, &OverlayStateModel::actionToolStateAssigned, this, &ActionWindowContent::updateKeyGrabs,
            Qt::UniqueConnection);
}

void ActionWindowContent::setKeyGrabs(std::shared_ptr<KeyGrabs> keys)
{
    if (m_keys)
        disconnect(m_keys.get(), nullptr, this, nullptr);
    m_keys = std::move(keys);
    if (!m_keys)
        return;
    connect(m_keys.get(), &KeyGrabs::pressed, this, &ActionWindowContent::keyPressed);
    followModelForGrabs();
    updateKeyGrabs();
}

void ActionWindowContent::setOutsideClicks(std::shared_ptr<OutsideClicks> clicks)
{
    if (m_clicks) {
        disconnect(m_clicks.get(), nullptr, this, nullptr);
        m_clicks->watch({});
    }
    m_clicks = std::move(clicks);
    if (!m_clicks)
        return;
    connect(m_clicks.get(), &OutsideClicks::pressedOutside, this, &ActionWindowContent::pressedOutside);
    window()->installEventFilter(this);
    m_frame = window()->geometry();
    followModelForGrabs();
    updateKeyGrabs();
}

void ActionWindowContent::setWorkspace(std::shared_ptr<Workspace> workspace)
{
    if (m_workspace)
        disconnect(m_workspace.get(), nullptr, this, nullptr);
    m_workspace = std::move(workspace);
    if (m_workspace)
        connect(m_workspace.get(), &Workspace::applicationActivated, this, &ActionWindowContent::activationChanged);
    updateKeyGrabs();
}

bool ActionWindowContent::isUserWithTarget() const
{
    if (!m_workspace)
        return true;
    const std::optional<ElementInfo> &info = m_model.elementInfo();
    if (!info)
        return false;
    // Asked at the moment: a key or a grab acts on what is in front now.
    const std::optional<RunningApplication> front = m_workspace->activeApplication();
    if (!front)
        return false;
    if (info->processIdentifier > 0 && front->processIdentifier > 0)
        return front->processIdentifier == info->processIdentifier;
    return !info->applicationId.isEmpty() && front->appId == info->applicationId;
}

void ActionWindowContent::activationChanged()
{
    // Let go first: the keys pressed in the window now in front are its own.
    updateKeyGrabs();
    if (m_model.actionToolState() != ActionToolState::idle && !isUserWithTarget())
        closeMenu();
}

void ActionWindowContent::closeMenu()
{
    // As Escape: the list closes, a running request is cancelled, the result is kept as it was.
    if (m_view && m_model.actionToolState() != ActionToolState::idle)
        m_view->handleKey(Qt::Key_Escape);
}

namespace {
// How long after the window changed its face (its size or place) a press where it stood is still
// taken as aimed at it: the user saw the old face, and the X server may have delivered the press
// before the window changed.
constexpr std::chrono::milliseconds faceChangeBound{1000};
// A button held down when the pointer is to be let go is waited for, this often, up to this many
// times (a press held longer is the user's, not a click's).
constexpr std::chrono::milliseconds pointerLetGoWait{50};
constexpr int pointerLetGoWaits{40};
} // namespace

bool ActionWindowContent::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == window() && (event->type() == QEvent::Move || event->type() == QEvent::Resize) &&
        window()->geometry() != m_frame) {
        m_formerFrame = m_frame;
        m_frame = window()->geometry();
        m_frameChangedAt = m_sleeper.now();
        if (m_view && !m_frame.contains(m_formerFrame) && m_view->restOfAClickLeft().count() > 0)
            holdPointer(m_view->restOfAClickLeft());
    }
    return QWidget::eventFilter(watched, event);
}

void ActionWindowContent::holdPointer(std::chrono::milliseconds left)
{
    QWindow *handle = window()->windowHandle();
    if (m_holdingPointer || !handle || !window()->isVisible() || !handle->setMouseGrabEnabled(true))
        return;
    m_holdingPointer = true;
    qCDebug(lcWindowContents, "The pointer is held for the rest of a click on the menu");
    QPointer<ActionWindowContent> self(this);
    runAfter(m_sleeper, left, [self] {
        if (self)
            self->letPointerGo(pointerLetGoWaits);
    });
}

void ActionWindowContent::letPointerGo(int waitsLeft)
{
    if (!m_holdingPointer)
        return;
    // A button still down: its release comes here too.
    if (waitsLeft > 0 && QGuiApplication::mouseButtons() != Qt::NoButton) {
        QPointer<ActionWindowContent> self(this);
        runAfter(m_sleeper, pointerLetGoWait, [self, waitsLeft] {
            if (self)
                self->letPointerGo(waitsLeft - 1);
        });
        return;
    }
    m_holdingPointer = false;
    if (QWindow *handle = window()->windowHandle())
        handle->setMouseGrabEnabled(false);
}

void ActionWindowContent::pressedOutside(quint64 timestamp, QPoint at)
{
    if (!m_view)
        return;
    // The second click of a double click on a row: the first made the window smaller.
    if (m_view->isRestOfAClick(timestamp, at)) {
        qCDebug(lcWindowContents, "A press outside is the rest of a double click on the menu");
        return;
    }
    if (m_frameChangedAt.count() >= 0 && m_sleeper.now() - m_frameChangedAt <= faceChangeBound &&
        m_formerFrame.contains(at)) {
        qCDebug(lcWindowContents, "A press outside is where the menu stood a moment ago");
        return;
    }
    letPointerGo(0);
    closeMenu();
}

void ActionWindowContent::updateOutsideClicks()
{
    if (!m_clicks)
        return;
    const bool open = m_view && m_model.isActionConfigured() && !m_placer.isParked() &&
                      m_model.actionToolState() != ActionToolState::idle;
    m_clicks->watch(open ? QList<WId>{window()->winId()} : QList<WId>{});
}

// The clicks outside are watched whenever the keys are looked at again.
void ActionWindowContent::updateKeyGrabs()
{
    updateOutsideClicks();
    if (!m_keys)
        return;
    QList<QKeyCombination> wanted;
    if (m_view && m_model.isActionConfigured() && !m_placer.isParked() && isUserWithTarget()) {
        wanted << ActionIdleButton::openShortcut();
        switch (m_model.actionToolState()) {
        case ActionToolState::idle: break;
        case ActionToolState::loading: wanted << loadingKeys(); break;
        case ActionToolState::options:
        case ActionToolState::action: wanted << menuKeys(); break;
        }
    }
    if (wanted != m_keys->grabbed())
        m_keys->setGrabbed(wanted);
}

void ActionWindowContent::keyPressed(QKeyCombination key)
{
    if (!m_view || m_placer.isParked())
        return;
    if (!isUserWithTarget()) {
        // Pressed in another window before its coming to the front was told: not ours to act on.
        activationChanged();
        return;
    }
    if (key == ActionIdleButton::openShortcut()) {
        // The same key opens the list and closes whatever the menu shows.
        if (m_model.actionToolState() == ActionToolState::idle)
            m_view->openFromKeyboard();
        else
            m_view->handleKey(Qt::Key_Escape);
        return;
    }
    m_view->handleKey(key);
}

void ActionWindowContent::openShortcutPressed()
{
    if (!m_view || m_placer.isParked() || !m_model.isActionConfigured())
        return;
    keyPressed(ActionIdleButton::openShortcut());
}

void ActionWindowContent::layoutView()
{
    // The menu keeps its ideal size whatever the window offers; it sits at the lower-left
    // corner, which is where the window is anchored.
    QRect viewRect;
    if (m_view) {
        const QSize ideal = m_view->measuredSize();
        viewRect = QRect(QPoint(0, height() - ideal.height()), ideal);
        m_view->setGeometry(viewRect);
    }
    if (!m_shapeMask)
        return;
    QWidget *top = window();
    const QPoint offset = mapTo(top, QPoint(0, 0));
    if (viewRect.isEmpty()) {
        top->setMask(QRegion(offset.x(), offset.y(), 1, 1));
        return;
    }
    QPainterPath shape;
    shape.addRoundedRect(QRectF(viewRect.translated(offset)), ActionView::cornerRadius, ActionView::cornerRadius);
    top->setMask(QRegion(shape.toFillPolygon().toPolygon()));
}

void ActionWindowContent::receiveElementInfo(const std::optional<ElementInfo> &info)
{
    if (!m_model.isActionConfigured() || !m_received.changesTo(info))
        return;
    m_model.setElementInfo(info);
    m_placer.positionActionWindow();
}

} // namespace qw
