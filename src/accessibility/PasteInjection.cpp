#include "PasteInjection.h"

#include "InjectionText.h"
#include "core/Async.h"
#include "core/Logging.h"
#include "platform/clipboard/ClipboardRestores.h"

#include <QScopeGuard>

Q_DECLARE_LOGGING_CATEGORY(lcInjection)

namespace qw {

using injection::readValue;

PasteInjection::PasteInjection(Platform platform, TextInjectionDelays delays, Sleeper *sleeper)
    : m_platform(std::move(platform)), m_delays(delays), m_sleeper(sleeper)
{}

QCoro::Task<std::optional<PasteInjection::Outcome>> PasteInjection::paste(AXElement element, QString text,
                                                                          Target target, bool selectAll)
{
    Clipboard *board = m_platform.clipboard.get();
    qint64 pid = 0;
    if (!board || !m_platform.keys || ax::getPid(element, &pid) != AXError::success)
        co_return std::nullopt;
    co_await keysReady(element, pid);
    if (!keysReachTarget(element))
        co_return std::nullopt;
    // Owed back from the moment it is replaced: a quit during the paste still restores it.
    const quint64 ticket = ClipboardRestores::shared().add(m_platform.clipboard, board->snapshot(), text);
    // A native Wayland client's paste is asked for by the compositor's bridge, not by it.
    const bool native = m_platform.workspace && m_platform.workspace->isNativeClient(pid);
    board->offerForPaste(text, native ? 0 : pid);
    const bool posted = co_await postPasteKeys(element, selectAll);
    const Outcome outcome = posted ? co_await awaitPaste(element, target) : Outcome::unchanged;
    if (posted && outcome == Outcome::unchanged)
        qCDebug(lcInjection, "Paste did not change the field");
    ClipboardRestores::shared().settled(ticket, board->changeCount());
    restoreClipboardLater(ticket, m_platform.clipboard, posted && outcome == Outcome::unanswered, m_delays, m_sleeper);
    if (!posted)
        co_return std::nullopt;
    co_return outcome;
}

QCoro::Task<> PasteInjection::keysReady(AXElement element, qint64 pid)
{
    KeySynthesizer *keys = m_platform.keys.get();
    const bool asks = keys->asksBeforeKeys(pid);
    // The field as it was, to see after a dialog that nothing moved meanwhile.
    const std::optional<QString> before = asks ? readValue(element) : std::nullopt;
    AXValue rangeBefore;
    if (asks) {
        ax::copyAttribute(element, ax::SelectedTextRange, &rangeBefore);
        qCDebug(lcInjection, "The desktop asks about keys first");
        if (m_notice)
            m_notice(InjectionRefused::keysAskedNotice());
    }
    const KeySynthesizer::KeyAccess access = co_await keys->prepareKeys(pid);
    if (asks && m_notice)
        m_notice(QString());
    switch (access) {
    case KeySynthesizer::KeyAccess::ready: break;
    case KeySynthesizer::KeyAccess::refused:
        qCDebug(lcInjection, "Keys refused by the user, nothing written");
        throw InjectionRefused::keysRefused();
    case KeySynthesizer::KeyAccess::failed:
        qCDebug(lcInjection, "No keys from the desktop, nothing written");
        throw InjectionRefused::keysUnavailable();
    }
    if (!asks)
        co_return;
    // The dialog had the keyboard: it comes back to the field when the dialog goes.
    const auto proven = [&] {
        AXValue v;
        qint64 owner = 0;
        return ax::getPid(element, &owner) == AXError::success && keys->keyboardFocusProcess() == owner &&
               ax::copyAttribute(element, ax::Focused, &v) == AXError::success && valueAs<bool>(v) && *valueAs<bool>(v);
    };
    const std::chrono::milliseconds deadline = m_sleeper->now() + m_delays.focusBack;
    while (!proven() && m_sleeper->now() < deadline)
        co_await m_sleeper->sleep(m_delays.afterPaste);
    // Read again: the user may have gone on typing while the dialog was up.
    AXValue rangeNow;
    ax::copyAttribute(element, ax::SelectedTextRange, &rangeNow);
    const AXRange *was = valueAs<AXRange>(rangeBefore);
    const AXRange *now = valueAs<AXRange>(rangeNow);
    if (readValue(element) != before || !was || !now || !(*was == *now)) {
        qCDebug(lcInjection, "Selection changed while the desktop asked, nothing written");
        throw InjectionRefused::selectionChanged();
    }
}

bool PasteInjection::postUndo(const AXElement &element) { return postKeysToTarget(element, KeySynthesizer::keyZ); }

// A paste goes where the toolkit's own caret is, and that is the selection only where the caret
// stands at one of its ends (a selection set through the interface may leave a browser's caret
// where it was). Where it does not, the selection is set once more through the interface and
// the caret read again; a caret that cannot be read proves nothing.
bool PasteInjection::aimed(const AXElement &element, const Target &target)
{
    const auto caretAtAnEnd = [&](AXRange *range) {
        AXValue r, c;
        if (ax::copyAttribute(element, ax::SelectedTextRange, &r) != AXError::success || !valueAs<AXRange>(r))
            return false;
        *range = *valueAs<AXRange>(r);
        if (range->length <= 0 || range->length != target.selectionLength || !target.at.contains(range->location))
            return false;
        if (ax::copyAttribute(element, ax::InsertionPoint, &c) != AXError::success || !valueAs<qint64>(c))
            return false;
        const qint64 caret = *valueAs<qint64>(c);
        return caret == range->location || caret == range->location + range->length;
    };
    AXRange range;
    if (caretAtAnEnd(&range))
        return true;
    if (range.length <= 0 || range.length != target.selectionLength || !target.at.contains(range.location))
        return false;
    qCDebug(lcInjection, "Caret away from the selection, setting the selection again");
    AXRange again;
    return ax::setAttribute(element, ax::SelectedTextRange, range) == AXError::success && caretAtAnEnd(&again) &&
           again == range;
}

// A posted paste may land at any moment until the deadline: whatever the field reads
// meanwhile (nothing yet, or a part), any other write, an undo or the clipboard given back
// could meet it there. So the wait ends early only when it reads as the suggestion; the
// application's notices wake it, polling covers a toolkit that sends none.
QCoro::Task<PasteInjection::Outcome> PasteInjection::awaitPaste(AXElement element, Target target)
{
    qint64 pid = 0;
    ax::getPid(element, &pid);
    AXBackend *backend = element->backend();
    const auto wake = std::make_shared<CancellationToken>();
    const int listener = backend->addNoticeListener([wake, pid](qint64 from, AXBackend::Notice notice) {
        // Inside the backend's dispatch: only marks the wait as due.
        if (notice == AXBackend::Notice::content && (from == 0 || from == pid))
            wake->cancel();
    });
    const auto stopListening = qScopeGuard([backend, listener] { backend->removeNoticeListener(listener); });
    std::chrono::milliseconds deadline = m_sleeper->now() + m_delays.pasteLanding;
    std::optional<std::chrono::milliseconds> silentSince;
    Outcome outcome = Outcome::unchanged;
    for (int reads = 1;; ++reads) {
        *wake = CancellationToken(); // a notice from here on wakes the next sleep
        AXError status = AXError::success;
        const std::optional<QString> read = readValue(element, &status);
        outcome = DefaultTextInjectionService::outcomeOf(read, target);
        const std::chrono::milliseconds now = m_sleeper->now();
        if (outcome == Outcome::landed) {
            if (reads > 1)
                qCDebug(lcInjection, "Paste landed after %d read-backs", reads);
            break;
        }
        // A field that does not answer is waited for, answerBound from its first silence: the
        // paste lands once its application gets to the keys.
        if (!read && status == AXError::notResponding) {
            if (!silentSince)
                silentSince = now;
            deadline = std::max(deadline, *silentSince + m_delays.answerBound);
        } else {
            silentSince.reset();
        }
        if (now >= deadline) {
            if (outcome == Outcome::unanswered)
                qCDebug(lcInjection, "Field did not answer within %lld ms of the paste",
                        qlonglong(m_delays.answerBound.count()));
            else
                qCDebug(lcInjection, "Paste did not land as expected within %lld ms",
                        qlonglong(m_delays.pasteLanding.count()));
            break;
        }
        co_await m_sleeper->sleep(std::min(m_delays.afterPaste, deadline - now), *wake);
    }
    co_return outcome;
}

// Keys go wherever the keyboard focus is: only when that is the target, asked of the window
// system and of the application at this moment (a person may have moved to another document
// of the same application, another tab, or another application, since the field was focused).
// A browser keeps a background tab's field focused: it must also be in the active window.
bool PasteInjection::keysReachTarget(const AXElement &element)
{
    const auto isTrue = [&element](const QString &attribute) {
        AXValue v;
        return ax::copyAttribute(element, attribute, &v) == AXError::success && valueAs<bool>(v) && *valueAs<bool>(v);
    };
    qint64 pid = 0;
    const bool ours = ax::getPid(element, &pid) == AXError::success && m_platform.keys &&
                      m_platform.keys->keyboardFocusProcess() == std::optional<qint64>(pid);
    const bool proven = ours && isTrue(ax::Focused) && isTrue(ax::InActiveWindow);
    if (!proven) {
        qCDebug(lcInjection, "Keyboard focus is not on the field, no key sent");
        m_keysWithheld = true;
    }
    return proven;
}

bool PasteInjection::postKeysToTarget(const AXElement &element, quint16 key)
{
    if (!keysReachTarget(element))
        return false;
    switch (m_platform.keys->postKeystroke(key, KeySynthesizer::commandModifier)) {
    case KeySynthesizer::Posted::yes: return true;
    case KeySynthesizer::Posted::no: return false;
    case KeySynthesizer::Posted::modifierHeld:
        qCDebug(lcInjection, "A modifier stays on, no key sent");
        m_modifierHeld = true;
        return false;
    }
    return false;
}

QCoro::Task<bool> PasteInjection::postPasteKeys(AXElement element, bool selectAll)
{
    bool posted;
    if (selectAll) {
        const bool a = postKeysToTarget(element, KeySynthesizer::keyA);
        co_await m_sleeper->sleep(m_delays.betweenSelectAllAndPaste);
        const bool v = a && postKeysToTarget(element, KeySynthesizer::keyV);
        posted = a && v;
    } else {
        posted = postKeysToTarget(element, KeySynthesizer::keyV);
    }
    co_await m_sleeper->sleep(m_delays.afterPaste);
    co_return posted;
}

QCoro::Task<> PasteInjection::restoreClipboardLater(quint64 ticket, std::shared_ptr<Clipboard> board, bool awaitTake,
                                                    TextInjectionDelays delays, Sleeper *sleeper)
{
    if (awaitTake && board) {
        // The keys wait in the stopped application: given back now, the user's own clipboard
        // would be what they paste once it runs again.
        const std::chrono::milliseconds until = sleeper->now() + delays.lateTakeBound;
        while (!board->offerTaken() && sleeper->now() < until && ClipboardRestores::shared().owes(ticket))
            if (!co_await sleeper->sleep(delays.afterPaste, programEnd()))
                co_return; // the program's end made every restore still owed
    }
    // At the program's end every restore still owed is made at once (ClipboardRestores): this
    // wait ends with it.
    const bool slept = co_await sleeper->sleep(delays.clipboardRestore, programEnd());
    if (slept)
        ClipboardRestores::shared().run(ticket);
}

} // namespace qw
