#pragma once

#include "TextInjectionService.h"

#include <functional>
#include <optional>

namespace qw {

// The paste strategy: the suggestion put on the clipboard (given back later) and pasted with
// synthetic keys. A key goes out only while the keyboard focus is proven to be the field: the
// window system's active window holding the input focus is the field's process, and the field
// reads as focused, both asked at that moment. Waits are suspensions on the sleeper.
class PasteInjection {
public:
    using Target = DefaultTextInjectionService::Target;
    using Outcome = DefaultTextInjectionService::Outcome;

    PasteInjection(Platform platform, TextInjectionDelays delays, Sleeper *sleeper);

    // Whether keys posted now reach the element; one that does not is noted as withheld.
    bool keysReachTarget(const AXElement &element);
    // Whether a key was held back since the last reset, the focus being elsewhere.
    bool keysWithheld() const { return m_keysWithheld; }
    // Whether a key was held back since the last reset, a modifier staying on.
    bool modifierHeld() const { return m_modifierHeld; }
    void reset() { m_keysWithheld = m_modifierHeld = false; }
    // Whether a paste lands on the selection: the toolkit's caret stands at one of its ends.
    bool aimed(const AXElement &element, const Target &target);
    // Pastes `text` (after select-all where `selectAll`) and waits until it reads as the
    // suggestion or can no longer land; unset where no key was posted.
    QCoro::Task<std::optional<Outcome>> paste(AXElement element, QString text, Target target, bool selectAll);
    // The application's own undo (Ctrl+Z), where the keys reach the element.
    bool postUndo(const AXElement &element);
    // Told why the desktop is about to ask about keys, before it does.
    void setNoticeHandler(std::function<void(const QString &)> handler) { m_notice = std::move(handler); }

private:
    // Keys made possible for the element's process (the desktop asked where it must be): throws
    // InjectionRefused where the user or the desktop said no; then waits, after a dialog, for the
    // keyboard focus to be back on the field.
    QCoro::Task<> keysReady(AXElement element, qint64 pid);
    bool postKeysToTarget(const AXElement &element, quint16 key);
    QCoro::Task<bool> postPasteKeys(AXElement element, bool selectAll);
    QCoro::Task<Outcome> awaitPaste(AXElement element, Target target);
    // Gives the user's clipboard back after `delay`; a paste the field did not answer for first
    // waits for the application to take the suggestion (lateTakeBound at most).
    static QCoro::Task<> restoreClipboardLater(quint64 ticket, std::shared_ptr<Clipboard> board, bool awaitTake,
                                               TextInjectionDelays delays, Sleeper *sleeper);

    Platform m_platform;
    TextInjectionDelays m_delays;
    Sleeper *m_sleeper;
    bool m_keysWithheld = false;
    bool m_modifierHeld = false;
    std::function<void(const QString &)> m_notice;
};

} // namespace qw
