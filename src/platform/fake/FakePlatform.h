#pragma once

#include "FakeAXBackend.h"
#include "platform/Platform.h"

#include <QSet>
#include <QStringList>
#include <functional>

namespace qw {

class FakeWorkspace final : public Workspace {
public:
    QList<RunningApplication> apps;
    int activeIndex = -1; // into apps; -1: none
    bool activateSucceeds = true;
    QStringList calls;                // "activate <name>", "unhide <name>"
    bool selectionsAnnounced = false; // primarySelectionTaken and shiftReleased are emitted (by the test)

    std::optional<RunningApplication> activeApplication() override;
    QList<RunningApplication> runningApplications() override { return apps; }
    bool activate(const RunningApplication &app) override;
    bool unhide(const RunningApplication &app) override;
    void setActiveApplication(qint64 pid);
    bool announcesSelections() const override { return selectionsAnnounced; }
    bool waylandSession = false;
    bool isWaylandSession() const override { return waylandSession; }
    QSet<qint64> nativeClients; // processes that are native Wayland clients
    bool isNativeClient(qint64 pid) override { return nativeClients.contains(pid); }
    WindowOriginStatus originStatus = WindowOriginStatus::available;
    WindowOriginStatus windowOriginStatus() const override { return originStatus; }
    int enableRequests = 0;
    bool enableWindowOrigins() override
    {
        ++enableRequests;
        return true;
    }
};

// The compositor's account of the window in front, as a test tells it.
class FakeWindowOrigins final : public WindowOrigins {
public:
    Compositor kind = Compositor::kwin;
    WindowOriginStatus state = WindowOriginStatus::available;
    std::optional<WindowPlace> place;
    qint64 ownPid = 0; // the compositor's process
    int enables = 0;
    Compositor compositor() const override { return kind; }
    WindowOriginStatus status() const override { return state; }
    std::optional<WindowPlace> activeWindow() const override { return place; }
    qint64 compositorPid() const override { return ownPid; }
    bool enable() override
    {
        ++enables;
        return true;
    }
    // Tells of a new window in front (or of it moved), as the compositor's script would.
    void tell(std::optional<WindowPlace> now)
    {
        place = now;
        emit activeWindowChanged(place);
    }
    void setStatus(WindowOriginStatus now)
    {
        state = now;
        emit statusChanged(state);
    }
};

class FakeTrustProbe final : public TrustProbe {
public:
    bool trusted = false;
    int checks = 0;
    int requests = 0;
    bool isTrusted() override
    {
        ++checks;
        return trusted;
    }
    bool requestTrust() override
    {
        ++requests;
        return trusted;
    }
};

class FakeKeySynthesizer final : public KeySynthesizer {
public:
    struct Stroke {
        quint16 key;
        quint64 modifiers;
        friend bool operator==(const Stroke &, const Stroke &) = default;
    };
    QList<Stroke> posted;
    bool fails = false;
    // A modifier the user holds that cannot be let go of: nothing is posted.
    bool modifierStuck = false;
    std::function<void(const Stroke &)> onStroke; // what the focused application does with it
    // The process the keys go to; unset: the fake workspace's active application's.
    std::function<std::optional<qint64>()> focusProcess;
    std::weak_ptr<Workspace> workspace;
    Posted postKeystroke(quint16 virtualKeyCode, quint64 modifiers) override;
    std::optional<qint64> keyboardFocusProcess() override;
    // As the desktop's portal: keys reach native windows, once `access` is given (asking the
    // user where `asks`); each preparation counted, the posted strokes seen then in `postedBefore`.
    bool nativeKeys = false;
    bool asks = false;
    KeyAccess access = KeyAccess::ready;
    int prepared = 0;
    std::function<void()> onPrepare;
    bool reachesNativeClients() const override { return nativeKeys; }
    bool asksBeforeKeys(qint64) override { return asks; }
    QCoro::Task<KeyAccess> prepareKeys(qint64) override
    {
        ++prepared;
        if (onPrepare)
            onPrepare();
        asks = false;
        co_return access;
    }
};

class FakeClipboard final : public Clipboard {
public:
    ClipboardSnapshot contents;
    quint64 changes = 0;
    ClipboardSnapshot snapshot() override { return contents; }
    void restore(const ClipboardSnapshot &snapshot) override
    {
        contents = snapshot;
        ++changes;
    }
    void setText(const QString &text) override;
    QString text() override;
    quint64 changeCount() override { return changes; }
    // The process the last paste's text was offered to, and whether it has taken it.
    std::optional<qint64> offeredTo;
    bool takenFlag = true;
    void offerForPaste(const QString &text, qint64 target) override
    {
        setText(text);
        offeredTo = target;
    }
    bool offerTaken() override { return takenFlag; }
};

class FakeScreens final : public Screens {
public:
    QList<QRectF> screenFrames{QRectF(0, 0, 1000, 1000)};
    QList<QRectF> frames() override { return screenFrames; }
};

// The display's top-level windows in stacking order, bottom first. Every change, the
// process's own raises included, is reported while following, as the display would.
class FakeWindowStacking final : public WindowStacking {
public:
    QList<WId> order;
    bool compositor = false;
    bool following = false;
    int raises = 0; // of the process's own windows

    void setFollowing(bool on) override { following = on; }
    void raise(QWindow *window) override;
    bool hasCompositor() override { return compositor; }

    // What other clients do: map a window on top, restack one directly above `sibling`
    // (0: to the bottom), circulate one to the top.
    void map(WId window, bool overrideRedirect = false);
    void restack(WId window, WId sibling, bool overrideRedirect = false);
    void circulateToTop(WId window);
    WId topmost() const { return order.isEmpty() ? 0 : order.last(); }

private:
    void report(const StackingChange &change);
};

// A full set of fakes, wired into a Platform.
struct FakePlatform {
    std::shared_ptr<FakeAXBackend> ax = std::make_shared<FakeAXBackend>();
    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
    std::shared_ptr<FakeTrustProbe> trust = std::make_shared<FakeTrustProbe>();
    std::shared_ptr<FakeKeySynthesizer> keys = std::make_shared<FakeKeySynthesizer>();
    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
    std::shared_ptr<SessionEvents> session = std::make_shared<SessionEvents>();
    std::shared_ptr<FakeScreens> screens = std::make_shared<FakeScreens>();
    std::shared_ptr<FakeWindowStacking> stacking = std::make_shared<FakeWindowStacking>();

    Platform platform(Sleeper *sleeper) const;
    // Installs this set as Platform::shared().
    void install(Sleeper *sleeper) const { Platform::install(platform(sleeper)); }
};

} // namespace qw
