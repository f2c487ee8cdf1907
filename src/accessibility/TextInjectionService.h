#pragma once

#include "ElementInfo.h"
#include "core/Async.h"
#include "AccessibilityError.h"
#include "platform/Platform.h"

#include <QCoroTask>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace qw {

class PasteInjection;
class AccessibleTextWrite;

// A write refused before anything was written: its target is no longer the user's selection as
// it was, or cannot be written whole. The text says so, for the menu to show.
// A case of failedToInjectText, so every caller of an injection handles it as one.
class InjectionRefused : public AccessibilityError {
public:
    explicit InjectionRefused(QString description) : AccessibilityError(failedToInjectText, std::move(description)) {}
    static InjectionRefused selectionChanged();
    static InjectionRefused splitsCharacter();
    // The keys would have gone elsewhere and the field takes no accessible write.
    static InjectionRefused keyboardElsewhere();
    // What a write put in the field was taken back: it could not be written exactly.
    static InjectionRefused notExact();
    // The application did not answer within the bound, before anything was written.
    static InjectionRefused notAnswering();
    // A key the user holds down (or one latched) could not be let go of for the paste, and
    // the field takes no write in one undo step otherwise.
    static InjectionRefused modifierHeld();
    // The paste could not be made, and the application's accessible write would take two undo
    // steps (its delete, then its insert).
    static InjectionRefused notOneUndoStep();
    // The field's text cannot be read, so no write into it could be read back.
    static InjectionRefused cannotReadBack();
    // A native Wayland application whose toolkit takes no accessible write (and no synthetic
    // key reaches it).
    static InjectionRefused noAccessibleWrite();
    // The desktop's dialog for the paste's keys was dismissed.
    static InjectionRefused keysRefused();
    // The desktop could not give keys for the paste.
    static InjectionRefused keysUnavailable();
    // Why the desktop is about to ask about keys, told in our window before its dialog shows.
    static QString keysAskedNotice();
};

// A write whose result is not the suggestion as read back: the text was sent but the field did
// not answer within the bound, or it took something else that could not be taken back. Never
// told as written; the user is asked to look.
class InjectionNotVerified : public AccessibilityError {
public:
    explicit InjectionNotVerified(QString description) : AccessibilityError(failedToInjectText, std::move(description))
    {}
    static InjectionNotVerified unanswered();
    static InjectionNotVerified notTakenBack();
};

// Where the element to write into comes from: the focused element, asked for afresh.
class FocusedElementProvider {
public:
    virtual ~FocusedElementProvider() = default;
    virtual AXElement focusedElementInActiveApplication() = 0;
    virtual AXElement focusedElementInApplication(const QString &appId) = 0;
};

class DefaultFocusedElementProvider final : public FocusedElementProvider {
public:
    static constexpr int webAreaDepth = 15;
    static constexpr int textInputDepth = 25;
    explicit DefaultFocusedElementProvider(Workspace *workspace = nullptr);
    AXElement focusedElementInActiveApplication() override;
    AXElement focusedElementInApplication(const QString &appId) override;

private:
    AXElement focusedElementOf(const RunningApplication &app);
    AXElement webAreaOfFocusedWindow(const AXElement &appElement);
    Workspace *workspace() const;
    Workspace *m_workspace;
};

class TextInjectionService {
public:
    virtual ~TextInjectionService() = default;
    // Replaces the selection `info` was detected with by `text`, in the element detection found
    // (info->element) and only there. Throws AccessibilityError: failedToGetFocusedElement (no
    // element from detection), invalidUIElement (gone, or of another process),
    // failedToInjectText (nothing written, or the field did not end up as expected); and
    // InjectionRefused when, read back at the moment of writing, the field no longer selects
    // the detected text at the detected range (nothing selected counts as changed), or the
    // range splits a character.
    virtual QCoro::Task<> injectText(QString text, std::optional<ElementInfo> info) = 0;
    // Where a write has something to tell the user while it runs (the desktop is about to ask
    // them): the text, or an empty one once it no longer holds.
    virtual void setNoticeHandler(std::function<void(const QString &)> handler) { (void)handler; }
};

struct TextInjectionDelays {
    std::chrono::milliseconds afterActivation{150};
    std::chrono::milliseconds afterFocus{50};
    std::chrono::milliseconds betweenSelectAllAndPaste{50};
    std::chrono::milliseconds afterPaste{100};
    std::chrono::milliseconds clipboardRestore{500};
    // A write read back this many times, afterPaste apart (also after the application's own
    // undo of a paste).
    int pasteReadBackChecks = 5;
    // A posted paste lands when the application gets to it (a loaded browser shows it in its
    // accessible text seconds later: past 2.5 s at a load of 1.3 per core): the field is re-read
    // on the application's notices, and every afterPaste, until it reads as the suggestion or
    // this long has passed. Nothing else is written meanwhile, nor the clipboard given back:
    // given up on too early, a late paste lands beside the fallback's write, or pastes the
    // user's own clipboard. Long enough for twice the cores' load; only a paste that never
    // reads as the suggestion (cut short by a limit, refused) waits it out.
    std::chrono::milliseconds pasteLanding{8000};
    // A field that does not answer (its application busy or stopped) is asked again, answerRetry
    // apart, for this long: before writing, then nothing is written; after, the result is told
    // as not known.
    std::chrono::milliseconds answerBound{5000};
    std::chrono::milliseconds answerRetry{200};
    // A paste the field did not answer for may still land: the clipboard keeps the suggestion
    // until the application has taken it, this long at most, so that a late paste does not
    // bring the user's own clipboard instead.
    std::chrono::milliseconds lateTakeBound{20000};
    // After the desktop's dialog about keys, how long the field may take to have the keyboard
    // focus back before the paste is given up.
    std::chrono::milliseconds focusBack{3000};
};

// Waits are suspensions on the sleeper, so the event loop (and with it the clipboard owner)
// keeps running while keys are processed. Every write is checked against the field's text where
// it can be read: a paste is made only where the toolkit's own caret stands at an end of the
// selection (where it lands), and a step counts only when the field now reads as the text with the suggestion
// where the selection was, and the next step runs only after a posted paste can no longer land
// and while the field, read again then, is unchanged and still selects what it did. A write
// that changed the field otherwise (cut short by a length limit, say) is undone: the selection's
// text is put back over what took its place, through the accessibility interface, else, for a
// paste that is still the field's last change, with the application's own undo. The provider is
// not consulted for writing (a fresh look-up can find a container or another window); it is
// kept for callers.
class DefaultTextInjectionService final : public TextInjectionService {
public:
    explicit DefaultTextInjectionService(std::unique_ptr<FocusedElementProvider> provider = nullptr,
                                         Platform platform = Platform::shared(),
                                         TextInjectionDelays delays = TextInjectionDelays());
    ~DefaultTextInjectionService() override;
    QCoro::Task<> injectText(QString text, std::optional<ElementInfo> info) override;
    void setNoticeHandler(std::function<void(const QString &)> handler) override;

    // The log line of the step that wrote the text in the last successful call.
    QString lastSucceededStep() const { return m_lastStep; }
    // For diagnosis: choose the browser strategies (paste first) whatever the application is.
    void setTreatAsBrowser(bool on) { m_treatAsBrowser = on; }

    // What a field's text may become: where it was read before writing, the texts that count
    // as the suggestion having replaced the selection.
    struct Target {
        std::optional<QString> before;
        QStringList expected;
        bool wholeText = false; // the field's whole text was the selection
        QList<qsizetype> at;    // where the selection may be in `before` (UTF-16 offsets)
        qsizetype selectionLength = 0;
        bool webContent = false; // a browser's field: its accessible text has artefacts
        QString inserted;        // the text written
    };
    static Target targetFor(const std::optional<QString> &value, std::optional<AXRange> range, const QString &selection,
                            const QString &text);

    // The text as a person reads it: the characters browsers add to or swap in their accessible
    // text around an edit (U+FEFF after an emoji, U+200B, U+00A0 for a typed space) are dropped
    // or read as the space they stand for.
    static QString visibleText(const QString &text);
    // The suggestion with the whitespace at the selection's edges that it dropped put back: a
    // selection of a word with its trailing space comes back with that space.
    static QString withSelectionEdges(const QString &selection, const QString &text);
    // Whether both ends of `range` (UTF-16 units) fall between user-perceived characters of `text`.
    static bool onCharacterBoundaries(const QString &text, AXRange range);
    // Where a write that did not land left its text: the range of `now` (UTF-16) that took the
    // place of the selection at `location` of `before`, everything around it reading as before.
    // Unset when something outside the selection reads otherwise.
    static std::optional<AXRange> replacedRange(const QString &before, qsizetype location, qsizetype length,
                                                const QString &now);
    // Whether `now` is `before` with the inserted text in one place other than the selection's
    // (the selection itself deleted or not): a paste that went where the toolkit's caret was.
    static bool misplacedPaste(const QString &before, const Target &target, const QString &now);
    // Where `now` holds the suggestion in the selection's place and, outside it, what was there,
    // but for plain spaces a browser's editor turned into no-break ones: their offsets in `now`
    // (none: written exactly). Unset when anything else differs.
    static std::optional<QList<qsizetype>> landedWithSwappedSpaces(const QString &now, const Target &target);

    // How a field reads after a write: as the suggestion where the selection was, as before,
    // otherwise, or not at all (it did not answer).
    enum class Outcome { landed, unchanged, changedOtherwise, unanswered };
    static Outcome outcomeOf(const std::optional<QString> &now, const Target &target);

private:
    // How a strategy ended: the suggestion written; nothing written; a write that changed the
    // field otherwise and was taken back; one that could not be, and stands; or one sent whose
    // result the field did not tell.
    enum class Written { yes, nothing, undone, stands, unknown };
    // wholeText: the field's whole text set to what it should become, where that is one undo
    // step and the text has one format throughout.
    enum class Step { selectedTextAttribute, valueAttribute, selectAllReplace, paste, pasteWithSelectAll, wholeText };
    struct StepResult {
        Outcome outcome;
        AXError status;
    };

    QCoro::Task<> activate(qint64 pid);
    // A native Wayland client takes no synthetic keys: it is written through the accessibility
    // interface only, and only while its element is FOCUSED inside the ACTIVE top level of its
    // process, as read at that moment.
    bool nativeTargetHolds(const AXElement &element) const;
    QCoro::Task<> focus(AXElement element);
    // Until the element's application answers, answerBound at most; whether it did.
    QCoro::Task<bool> answers(AXElement element);
    // A browser's editor deletes a selection before it inserts the paste: an element's word
    // between two spaces (a bold one) taken alone leaves the spaces together, and the editor
    // keeps both visible by making one U+00A0, outside the selection, where it stays. Such a
    // selection is widened over the space after it, and that space written again. The target
    // and text to write, as they are or widened.
    QCoro::Task<std::pair<Target, QString>> widened(AXElement element, Target target, QString selection, QString text,
                                                    AXRange range);
    static bool selectionStands(const AXElement &element, const Target &target);
    QCoro::Task<StepResult> runStep(Step step, AXElement element, QString text, const Target &target);
    QCoro::Task<Written> runStrategy(AXElement element, QString text, Target target, bool selection, bool browser,
                                     ToolkitQuirks quirks);
    QCoro::Task<Written> undo(AXElement element, Target target, Step step);
    void succeeded(const QString &line);

    std::unique_ptr<FocusedElementProvider> m_provider;
    Platform m_platform;
    TextInjectionDelays m_delays;
    Sleeper *m_sleeper;
    QString m_lastStep;
    bool m_treatAsBrowser = false;
    bool m_skippedForUndo = false; // an accessible write left out: it takes two undo steps
    // Of the call under way: the target is a native Wayland client (its process), and a write was
    // held back because its element no longer had the focus in the active window.
    qint64 m_nativeTarget = 0;
    bool m_nativeWithheld = false;
    bool m_nativePaste = false; // and keys reach it through the desktop's portal
    std::unique_ptr<PasteInjection> m_paste;
    std::unique_ptr<AccessibleTextWrite> m_write;
};

} // namespace qw
