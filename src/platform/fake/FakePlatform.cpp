/*
 * Stands in for the desktop around the accessibility tree: the active application, posted keys,
 * the clipboard and the window order. State sits in public fields that a test sets and reads, and
 * FakePlatform::platform hands the shared fakes out as one Platform. Changes to the window order
 * end in report, which emits only while following.
 */
#include "FakePlatform.h"

#include <QWindow>

namespace qw {

std::optional<RunningApplication> FakeWorkspace::activeApplication()
{
    if (activeIndex < 0 || activeIndex >= apps.size())
        return std::nullopt;
    return apps.at(activeIndex);
}

bool FakeWorkspace::activate(const RunningApplication &app)
{
    calls.append(QStringLiteral("activate %1").arg(app.localizedName));
    if (activateSucceeds)
        setActiveApplication(app.processIdentifier);
    return activateSucceeds;
}

bool FakeWorkspace::unhide(const RunningApplication &app)
{
    calls.append(QStringLiteral("unhide %1").arg(app.localizedName));
    return true;
}

// A pid not in apps leaves no application active.
void FakeWorkspace::setActiveApplication(qint64 pid)
{
    activeIndex = -1;
    for (int i = 0; i < apps.size(); ++i)
        if (apps.at(i).processIdentifier == pid)
            activeIndex = i;
}

KeySynthesizer::Posted FakeKeySynthesizer::postKeystroke(quint16 virtualKeyCode, quint64 modifiers)
{
    if (fails)
        return Posted::no;
    if (modifierStuck)
        return Posted::modifierHeld;
    const Stroke s{virtualKeyCode, modifiers};
    posted.append(s);
    // Called after the stroke is recorded, so the hook finds it last in posted.
    if (onStroke)
        onStroke(s);
    return Posted::yes;
}

std::optional<qint64> FakeKeySynthesizer::keyboardFocusProcess()
{
    if (focusProcess)
        return focusProcess();
    const auto ws = workspace.lock();
    const auto active = ws ? ws->activeApplication() : std::nullopt;
    return active ? std::optional<qint64>(active->processIdentifier) : std::nullopt;
}

// Replaces the whole contents, so other formats held before are gone.
void FakeClipboard::setText(const QString &text)
{
    contents.items = {{QStringLiteral("text/plain"), text.toUtf8()}};
    ++changes;
}

QString FakeClipboard::text() { return QString::fromUtf8(contents.data(QStringLiteral("text/plain"))); }

void FakeWindowStacking::raise(QWindow *window)
{
    if (!window)
        return;
    ++raises;
    // Above the topmost of the others, so that is the sibling reported.
    order.removeAll(window->winId());
    // The window is already out of the order, so topmost() is another window, or 0 when there is
    // none.
    restack(window->winId(), topmost());
}

void FakeWindowStacking::map(WId window, bool overrideRedirect)
{
    order.removeAll(window);
    order.append(window);
    report({StackingChange::Kind::mapped, window, 0, overrideRedirect});
}

void FakeWindowStacking::restack(WId window, WId sibling, bool overrideRedirect)
{
    order.removeAll(window);
    // The index is taken after the removal: in 1, 2, 3, putting 1 above 2 gives 2, 1, 3. A sibling
    // not in the order gives -1 + 1, the bottom.
    order.insert(sibling ? order.indexOf(sibling) + 1 : 0, window);
    report({StackingChange::Kind::restacked, window, sibling, overrideRedirect});
}

void FakeWindowStacking::circulateToTop(WId window)
{
    order.removeAll(window);
    order.append(window);
    report({StackingChange::Kind::raisedToTop, window, 0, false});
}

void FakeWindowStacking::report(const StackingChange &change)
{
    if (following)
        emit changed(change);
}

Platform FakePlatform::platform(Sleeper *sleeper) const
{
    Platform p;
    p.ax = ax;
    p.workspace = workspace;
    p.trust = trust;
    // keyboardFocusProcess falls back to this workspace, which the keys hold only weakly.
    keys->workspace = workspace;
    p.keys = keys;
    p.clipboard = clipboard;
    p.session = session;
    p.screens = screens;
    p.stacking = stacking;
    p.sleeper = sleeper;
    return p;
}

} // namespace qw
