/*
 * Runs the action menu from opening to an accepted or rejected suggestion. The state itself lives
 * in the OverlayStateModel; this class sets it and reacts to its change signal by pausing or
 * resuming the monitor. A request moves the state to loading, waits for the services in a
 * coroutine, and stores the text with its target before showing the action state. Applying writes
 * that text back only if the target is still current. The coroutines hold a QPointer and check it
 * after waiting, since the object may be gone by then.
 */
#include "ActionMenuState.h"

#include "OverlayStateModel.h"
#include "accessibility/AccessibilityError.h"
#include "accessibility/TextInjectionService.h"
#include "analytics/Analytics.h"
#include "backend/NetworkError.h"
#include "core/Logging.h"
#include "services/ProfileDomainService.h"
#include "services/SuggestionDomainService.h"
#include "services/UserPreferencesDomainService.h"
#include "store/StoreSchema.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>

namespace qw {

QW_LOGGING_CATEGORY(lcActionView, "ActionView")

namespace {
const QString acceptedType = QStringLiteral("text_replacement");
const QString noElementInfo = QStringLiteral("no_element_info");

// What a log line may say about a failure: its kind and status, never a text or a body.
QString failureKind(const std::exception &error)
{
    // Specific types come before the general one: an exception that also derives from Error would
    // otherwise be reported as plain "Error". A status of 500 gives "NetworkError, status 500".
    if (const auto *network = dynamic_cast<const NetworkError *>(&error)) {
        return network->statusCode() ? QStringLiteral("NetworkError, status %1").arg(*network->statusCode())
                                     : QStringLiteral("NetworkError, no status");
    }
    if (const auto *accessibility = dynamic_cast<const AccessibilityError *>(&error))
        return QStringLiteral("AccessibilityError: %1").arg(accessibility->description());
    if (dynamic_cast<const Error *>(&error))
        return QStringLiteral("Error");
    return QStringLiteral("unexpected exception");
}

QString descriptionOf(const std::exception &error)
{
    if (const auto *e = dynamic_cast<const Error *>(&error))
        return e->description();
    return QString::fromUtf8(error.what());
}

// Thrown inside the coroutines' own try blocks when a service pointer is null, so a missing
// service takes the same path as a failed call.
class ServiceUnavailable : public Error {
public:
    ServiceUnavailable() : Error(QCoreApplication::translate("ActionView", "Suggestions are not available")) {}
};
} // namespace

ActionMenuState::ActionMenuState(OverlayStateModel &model, ActionViewHooks hooks, ActionMenuServices services,
                                 QObject *parent)
    : QObject(parent), m_model(model), m_hooks(std::move(hooks)), m_services(std::move(services)),
      m_sleeper(m_services.sleeper ? m_services.sleeper : &RealSleeper::shared())
{
    // Without a store there is no query, and `enabledSuggestionTypes()` returns an empty list.
    if (m_services.store) {
        m_suggestionTypes = std::make_unique<ObservableQueryable<SuggestionType>>(
            std::nullopt, suggestionTypeOrder(), std::nullopt, m_services.store, m_sleeper);
        connect(m_suggestionTypes.get(), &ObservableQueryBase::wrappedValueChanged, this,
                &ActionMenuState::suggestionTypesChanged);
    }
    // The signal also reports assignments of the value already held. Filtering them keeps the
    // hooks and the analytics events to real transitions.
    connect(&m_model, &OverlayStateModel::actionToolStateAssigned, this,
            [this](ActionToolState previous, ActionToolState current) {
                if (previous != current)
                    handleStateChange(previous, current);
            });
}

ActionMenuState::~ActionMenuState()
{
    // An `appearance` run that is still waiting then stops at its next check.
    if (m_appearance)
        m_appearance->cancel();
}

ActionToolState ActionMenuState::state() const { return m_model.actionToolState(); }

QString ActionMenuState::failedToUpdateText() { return QCoreApplication::translate("ActionView", "Failed to update text"); }
QString ActionMenuState::targetFieldNotFound() { return QCoreApplication::translate("ActionView", "Target field not found"); }

QList<SuggestionType> ActionMenuState::enabledSuggestionTypes(QList<SuggestionType> types)
{
    types.removeIf([](const SuggestionType &t) { return !t.model.isEnabled; });
    // Stable, so types with equal order keep their incoming sequence: A(2), B(1), C(2) becomes B,
    // A, C.
    std::stable_sort(types.begin(), types.end(),
                     [](const SuggestionType &a, const SuggestionType &b) { return a.model.sortOrder < b.model.sortOrder; });
    return types;
}

QList<SuggestionType> ActionMenuState::enabledSuggestionTypes() const
{
    return m_suggestionTypes ? enabledSuggestionTypes(m_suggestionTypes->wrappedValue()) : QList<SuggestionType>();
}

void ActionMenuState::setProcessing(bool value)
{
    // `changed` is emitted even when the value stays the same, so listeners must not read it as
    // proof of a difference.
    m_isProcessing = value;
    emit changed();
}

// ---- opening and closing

void ActionMenuState::openOptions()
{
    setProcessing(true);
    // The switch waits for the next pass of the event loop, so listeners see the busy flag before
    // the options appear. With `this` as context, the call is dropped if the object dies first.
    QTimer::singleShot(0, this, [this] {
        m_model.setActionToolState(ActionToolState::options);
        setProcessing(false);
    });
}

void ActionMenuState::handleStateChange(ActionToolState previous, ActionToolState current)
{
    // Only crossing between inactive and active counts. A step between two active states neither
    // pauses the monitor again nor reports a second opening.
    const bool wasOpen = isMenuActive(previous);
    const bool isOpen = isMenuActive(current);
    if (!wasOpen && isOpen) {
        if (m_hooks.pauseForUserInteraction)
            m_hooks.pauseForUserInteraction();
        m_injectionError.reset();
        emit changed();
        Analytics::track(AnalyticsEvent::actionMenuOpened());
    } else if (wasOpen && !isOpen) {
        if (m_hooks.resumeAfterUserInteraction)
            m_hooks.resumeAfterUserInteraction();
        Analytics::track(AnalyticsEvent::actionMenuClosed());
    }
}

// Closing from an active state can call the resume hook twice, once here and once through
// `handleStateChange`, so the hook has to tolerate repeated calls. The direct call also covers a
// state that was already inactive.
void ActionMenuState::closeAndReset()
{
    m_injectionError.reset();
    emit changed();
    if (m_hooks.resumeAfterUserInteraction)
        m_hooks.resumeAfterUserInteraction();
    m_model.setActionToolState(ActionToolState::idle);
}

// Leaves `m_injectionError` as it is; resuming is left to `handleStateChange`.
void ActionMenuState::closeSuggestions() { m_model.setActionToolState(ActionToolState::idle); }

void ActionMenuState::appear()
{
    // Cancelling the earlier run first means that only the latest one can go on to store
    // preferences or emit `appearanceFinished`.
    if (m_appearance)
        m_appearance->cancel();
    m_appearance = CancellationToken();
    appearance(this, *m_appearance);
}

void ActionMenuState::disappear()
{
    // This stops the loading of preferences, not a suggestion request. A request in flight runs
    // on, and `answerStillWanted` decides about its answer.
    if (m_appearance) {
        m_appearance->cancel();
        m_appearance.reset();
    }
    setProcessing(false);
    if (m_hooks.resumeAfterUserInteraction)
        m_hooks.resumeAfterUserInteraction();
}

QCoro::Task<> ActionMenuState::appearance(QPointer<ActionMenuState> self, CancellationToken token)
{
    if (self && self->m_suggestionTypes)
        co_await self->m_suggestionTypes->reload();
    // Both checks are needed after each wait: the object may be destroyed, or it may live on while
    // this run has been cancelled or replaced.
    if (!self || token.isCancelled())
        co_return;
    // The local shared pointer keeps the service alive across the wait, even if the object goes
    // away.
    if (std::shared_ptr<UserPreferencesDomainService> preferences = self->m_services.userPreferences) {
        std::optional<UserPreferences> loaded;
        try {
            loaded = co_await preferences->currentPreferences();
        } catch (const std::exception &) {
            if (self)
                qCCritical(lcActionView, "Failed loading user preferences");
        }
        if (!self || token.isCancelled())
            co_return;
        // After a failed load the earlier preferences stay in place, and the run still ends with
        // `appearanceFinished`.
        if (loaded) {
            self->m_currentUserPreferences = std::move(loaded);
            emit self->changed();
        }
    }
    emit self->appearanceFinished();
}

// ---- the request

void ActionMenuState::requestSuggestion(const SuggestionType &type)
{
    // One request at a time while busy. `disappear` clears the flag, however, so an older request
    // may still be waiting when a new one starts; the counter below tells them apart.
    if (m_isProcessing)
        return;
    setProcessing(true);
    // The element the answer is for: taken once, here, and compared again when it comes.
    const std::optional<ElementInfo> target = m_model.elementInfo();
    m_model.setActionToolState(ActionToolState::loading);
    // Say request 1 is waiting, the menu disappears and request 2 starts. The counter is now 2, so
    // the answer to 1 is dropped and its end leaves the busy flag alone.
    const quint64 request = ++m_requestCounter;
    if (!target) {
        // Nothing to send and nothing to write an answer into.
        const QString typeKey = type.model.typeKey;
        Analytics::track(AnalyticsEvent::suggestionTypeSelected(typeKey, type.model.category));
        Analytics::track(AnalyticsEvent::suggestionProcessingStarted(typeKey));
        qCDebug(lcActionView, "No element info available");
        Analytics::track(AnalyticsEvent::suggestionProcessingFailed(typeKey, noElementInfo));
        closeAndReset();
        requestEnded(request);
        return;
    }
    // The coroutine starts at once and runs up to its first real wait before control returns here.
    // The discarded task does not stop it.
    processSuggestion(this, type, *target, request);
}

bool ActionMenuState::answerStillWanted(const ElementInfo &target, quint64 request) const
{
    // Three things must still hold: no newer request, a menu that is still loading, and the same
    // element. Closing and reopening the menu therefore can't let an old answer in.
    return request == m_requestCounter && m_model.actionToolState() == ActionToolState::loading
           && m_model.elementInfo() && *m_model.elementInfo() == target;
}

// Call this last on each path that ends with the object alive: `requestFinished` is emitted for
// superseded requests too.
void ActionMenuState::requestEnded(quint64 request)
{
    // A newer request owns the busy flag.
    if (request == m_requestCounter)
        setProcessing(false);
    emit requestFinished();
}

QCoro::Task<> ActionMenuState::processSuggestion(QPointer<ActionMenuState> self, SuggestionType type, ElementInfo target,
                                                 quint64 request)
{
    // `self` needs no check yet, because the caller passes `this` and nothing has been awaited.
    // The type and the target are copies, so they stay valid through the waits.
    const QString typeKey = type.model.typeKey;
    const QString category = type.model.category;
    Sleeper *sleeper = self->m_sleeper;
    const std::chrono::milliseconds start = sleeper->now();
    Analytics::track(AnalyticsEvent::suggestionTypeSelected(typeKey, category));
    Analytics::track(AnalyticsEvent::suggestionProcessingStarted(typeKey));
    const std::shared_ptr<SuggestionDomainService> suggestions = self->m_services.suggestions;
    const std::shared_ptr<ProfileDomainService> profiles = self->m_services.profiles;

    std::optional<Suggestion> answer;
    std::optional<QString> failure, failureLog;
    try {
        if (!suggestions || !profiles)
            throw ServiceUnavailable();
        // The group comes from the first profile reply and the team from the second. If the object
        // is gone in between, the chain stops before the next call.
        const Profile first = co_await profiles->currentProfile();
        const QString group = first.model.defaultSuggestionGroupId;
        if (!self)
            co_return;
        const Profile second = co_await profiles->currentProfile();
        const QString team = second.model.defaultTeamId;
        if (!self)
            co_return;
        answer = co_await suggestions->analyzeText(target.text, group, team, typeKey, target.applicationName);
    } catch (const std::exception &error) {
        // Only recorded here, so that the staleness check below comes first: a failure of an
        // abandoned request neither closes the menu nor counts as a failed suggestion.
        failure = descriptionOf(error);
        failureLog = failureKind(error);
    }
    if (!self)
        co_return;
    if (!self->answerStillWanted(target, request)) {
        // The menu was closed, or the selection changed or went away, while we waited.
        qCDebug(lcActionView, "Dropping the answer of a request whose selection is gone");
        // The menu state is left alone, since it may already belong to a newer request or
        // selection.
        self->requestEnded(request);
        co_return;
    }
    if (failure) {
        qCDebug(lcActionView, "Error processing LLM request: %s", qPrintable(*failureLog));
        Analytics::track(AnalyticsEvent::suggestionProcessingFailed(typeKey, *failure));
        self->closeAndReset();
        self->requestEnded(request);
        co_return;
    }
    // Covers both profile calls and the analysis; 1500 ms is reported as 1.5.
    const double seconds = std::chrono::duration<double>(sleeper->now() - start).count();
    Analytics::track(AnalyticsEvent::suggestionProcessingCompleted(typeKey, seconds));
    // `answer` is set here, as the other ways out of the try block have returned. Text and target
    // are stored before the state changes, so whoever reacts to the action state finds them ready.
    self->m_actionText = answer->model.suggestedText;
    self->m_suggestionTarget = target;
    emit self->changed();
    self->m_model.setActionToolState(ActionToolState::action);
    self->requestEnded(request);
}

// ---- accepting or keeping

void ActionMenuState::applySuggestion()
{
    // Prevents a second click from writing the text twice while the first injection is running.
    if (m_isApplying)
        return;
    qCDebug(lcActionView, "Starting text replacement");
    m_injectionError.reset();
    emit changed();
    const std::optional<ElementInfo> current = m_model.elementInfo();
    const QString application = current ? current->applicationName : QStringLiteral("unknown");
    // Only into the field the suggestion was made for, and only while it is still the one
    // the menu stands on.
    if (!current || !m_suggestionTarget || !(*current == *m_suggestionTarget)) {
        qCDebug(lcActionView, "No element info available");
        // The menu stays open with this error, and `applyFinished` is emitted although no
        // injection was started.
        m_injectionError = targetFieldNotFound();
        emit changed();
        Analytics::track(AnalyticsEvent::textInjectionFailed(application, noElementInfo));
        emit applyFinished();
        return;
    }
    Analytics::track(AnalyticsEvent::textInjectionStarted(application));
    // Must be set before `runApply`: the coroutine can finish without waiting, and setting the
    // flag afterwards would leave it on for good.
    m_isApplying = true;
    emit changed();
    runApply(this, m_actionText, *m_suggestionTarget);
}

QCoro::Task<> ActionMenuState::runApply(QPointer<ActionMenuState> self, QString text, ElementInfo target)
{
    // Held locally so the service outlives the wait; text and target are copies, so later changes
    // to the members don't reach this injection.
    const std::shared_ptr<TextInjectionService> injection = self->m_services.textInjection;
    const QString application = target.applicationName;
    // The handlers only record what happened. All use of the object comes after the single `self`
    // check below, and the AccessibilityError handler must stay ahead of the general one to be
    // reached.
    enum class Outcome { written, accessibility, other } outcome = Outcome::written;
    QString description, kind;
    try {
        if (!injection)
            throw ServiceUnavailable();
        co_await injection->injectText(text, target);
    } catch (const AccessibilityError &error) {
        outcome = Outcome::accessibility;
        description = error.description();
    } catch (const std::exception &error) {
        outcome = Outcome::other;
        description = descriptionOf(error);
        kind = failureKind(error);
    }
    if (!self)
        co_return;
    // Cleared for all three outcomes, so the user can try again after a failure.
    self->m_isApplying = false;
    switch (outcome) {
    case Outcome::written:
        qCDebug(lcActionView, "Text injection successful");
        Analytics::track(AnalyticsEvent::textInjectionSucceeded(application, QStringLiteral("injection_service")));
        Analytics::track(AnalyticsEvent::suggestionAccepted(acceptedType));
        // Only success closes the menu; both failures leave it open with `m_injectionError` set.
        self->closeAndReset();
        break;
    case Outcome::accessibility:
        // The accessibility errors' texts are fixed; they carry nothing of the user's.
        qCDebug(lcActionView, "Accessibility error: %s", qPrintable(description));
        self->m_injectionError = description;
        Analytics::track(AnalyticsEvent::textInjectionFailed(application, description));
        break;
    case Outcome::other:
        qCDebug(lcActionView, "Unexpected error: %s", qPrintable(kind));
        // The user sees a fixed, translated sentence in place of the exception's own message.
        self->m_injectionError = failedToUpdateText();
        Analytics::track(AnalyticsEvent::textInjectionFailed(application, description));
        break;
    }
    emit self->changed();
    emit self->applyFinished();
}

void ActionMenuState::keepOriginal()
{
    // Ignored during an injection, so one suggestion can't be reported as both rejected and
    // accepted.
    if (m_isApplying)
        return;
    Analytics::track(AnalyticsEvent::suggestionRejected(acceptedType));
    closeAndReset();
}

} // namespace qw
