#pragma once

#include "ActionToolState.h"
#include "accessibility/ElementInfo.h"
#include "core/Async.h"
#include "domain/SuggestionType.h"
#include "domain/UserPreferences.h"
#include "platform/ax/AXTypes.h"
#include "store/ObservableQueryable.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace qw {

class OverlayStateModel;
class PersistenceManager;
class ProfileDomainService;
class SuggestionDomainService;
class TextInjectionService;
class UserPreferencesDomainService;

// What the action menu asks of the text-field monitor while it is open.
struct ActionViewHooks {
    std::function<void()> pauseForUserInteraction;
    std::function<void()> resumeAfterUserInteraction;
};

// The services the menu calls. A missing service makes its step fail (the request) or do
// nothing (the preferences load, the type list), so a view can be shown without a backend.
struct ActionMenuServices {
    std::shared_ptr<SuggestionDomainService> suggestions;
    std::shared_ptr<ProfileDomainService> profiles;
    std::shared_ptr<UserPreferencesDomainService> userPreferences;
    std::shared_ptr<TextInjectionService> textInjection;
    // The store whose suggestion types the options list follows; null: the list stays empty.
    PersistenceManager *store = nullptr;
    // Clock of the request's duration and sleeper of the type query; null: the real one.
    Sleeper *sleeper = nullptr;
    // The store can be read: someone is signed in and the keychain's key is loaded. Until then
    // its texts cannot be opened, so neither the types nor the preferences are read.
    bool storeReadable = true;
};

// The logic of the action menu, without a display: the menu state's open/close bookkeeping,
// the suggestion-type list, the request, and accepting or keeping the answer. Main thread.
class ActionMenuState : public QObject {
    Q_OBJECT
public:
    // In user-perceived characters. The answer is about as long as the selection and has to
    // come within the request's 60-second time-out, so a selection beyond the first bound is not
    // sent; a rewrite may grow, so an answer is shown and written up to twice that.
    static constexpr qsizetype maximumSelectionLength = ax::selectionLengthBound;
    static constexpr qsizetype maximumAnswerLength = 2 * maximumSelectionLength;

    ActionMenuState(OverlayStateModel &model, ActionViewHooks hooks, ActionMenuServices services,
                    QObject *parent = nullptr);
    ~ActionMenuState() override;

    OverlayStateModel &model() const { return m_model; }
    ActionToolState state() const;
    bool isProcessing() const { return m_isProcessing; }
    // "Agree & Update" is writing; both result buttons are idle meanwhile.
    bool isApplying() const { return m_isApplying; }
    const QString &actionText() const { return m_actionText; }
    const std::optional<QString> &injectionError() const { return m_injectionError; }
    // What the write under way tells the user meanwhile (why the desktop asks about keys).
    const std::optional<QString> &applyNotice() const { return m_applyNotice; }
    const std::optional<UserPreferences> &currentUserPreferences() const { return m_currentUserPreferences; }

    // The selection the menu stands on is too long to be sent: the options list says so, in
    // place of its rows' action.
    bool isSelectionTooLong() const;
    std::optional<QString> selectionNotice() const;
    // The answer is too long to be shown or written: the result face says so in its place.
    std::optional<QString> answerNotice() const;
    static QString selectionTooLongText();
    static QString answerTooLongText();
    // The answer holds nothing but white space: writing it would only delete the selection,
    // so it cannot be accepted, and the result face says so.
    bool isAnswerEmpty() const;
    std::optional<QString> emptyAnswerNotice() const;
    static QString emptyAnswerText();

    // The query's list: enabled types only, ascending by sort order (ties keep their order).
    QList<SuggestionType> enabledSuggestionTypes() const;
    static QList<SuggestionType> enabledSuggestionTypes(QList<SuggestionType> types);

    // The idle button's action.
    void openOptions();
    void handleStateChange(ActionToolState previous, ActionToolState current);
    // Returns the menu to its idle button.
    void closeAndReset();
    // A row's action: starts the request unless one runs.
    void requestSuggestion(const SuggestionType &type);
    // "Close suggestions".
    void closeSuggestions();
    // "Agree & Update": starts the write unless one runs.
    void applySuggestion();
    // "Keep Original".
    void keepOriginal();
    // The view came into view / went away.
    void appear();
    void disappear();
    // Signed in with the key loaded (the types are read now, and the preferences if the view
    // is shown), or signed out (the list empties).
    void setStoreReadable(bool readable);

    // The error text a failed write shows when the error is not an accessibility error.
    static QString failedToUpdateText();
    static QString targetFieldNotFound();

signals:
    // One of the view's own fields changed (processing, text, error, preferences).
    void changed();
    void suggestionTypesChanged();
    // A request or a write ended, whatever its outcome.
    void requestFinished();
    void applyFinished();
    void appearanceFinished();

private:
    static QCoro::Task<> processSuggestion(QPointer<ActionMenuState> self, SuggestionType type, ElementInfo target,
                                           quint64 request, CancellationToken cancelled);
    static void noticeWhileApplying(const QPointer<ActionMenuState> &self, const QString &notice);
    static QCoro::Task<> runApply(QPointer<ActionMenuState> self, QString text, ElementInfo target);
    static QCoro::Task<> appearance(QPointer<ActionMenuState> self, CancellationToken token);
    void setProcessing(bool value);
    void followSuggestionTypes();
    bool answerStillWanted(const ElementInfo &target, quint64 request) const;
    void requestEnded(quint64 request);
    // The running request is no longer wanted: its menu left the loading face, or its selection
    // changed or went away.
    void cancelRequestIfStale();

    OverlayStateModel &m_model;
    ActionViewHooks m_hooks;
    ActionMenuServices m_services;
    Sleeper *m_sleeper;
    std::unique_ptr<ObservableQueryable<SuggestionType>> m_suggestionTypes;
    std::optional<UserPreferences> m_currentUserPreferences;
    bool m_isProcessing = false;
    bool m_isApplying = false;
    QString m_actionText;
    std::optional<QString> m_injectionError;
    std::optional<QString> m_applyNotice;
    // The element the shown suggestion was made for.
    std::optional<ElementInfo> m_suggestionTarget;
    quint64 m_requestCounter = 0;
    // The newest request while it runs, and the selection it was made for.
    std::optional<CancellationToken> m_request;
    std::optional<ElementInfo> m_requestTarget;
    bool m_answerTooLong = false;
    // The last selection measured (a shared copy: its data is how it is recognised) and whether
    // it was too long.
    mutable QString m_measuredText;
    mutable bool m_measuredTooLong = false;
    std::optional<CancellationToken> m_appearance;
    bool m_appeared = false;
};

} // namespace qw
