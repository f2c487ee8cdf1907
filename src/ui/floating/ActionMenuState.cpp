/*
 * Drives the suggestion menu from opening through a request to writing the answer.
 * requestSuggestion moves the overlay model to loading and starts a coroutine, which reads the
 * profile, asks for an analysis, then stores the answer and moves to action, or closes the menu.
 * applySuggestion writes that answer through the injection service, but only into the element it
 * was made for. A cancellation token and a rising request number tell whether a result still
 * counts. The coroutines hold a guarded pointer and check it after waiting, as this object may be
 * gone.
 */
#include "ActionMenuState.h"

#include "OverlayStateModel.h"
#include "accessibility/AccessibilityError.h"
#include "accessibility/TextInjectionService.h"
#include "analytics/Analytics.h"
#include "backend/NetworkError.h"
#include "core/Helpers.h"
#include "core/Logging.h"
#include "services/ProfileDomainService.h"
#include "services/SuggestionDomainService.h"
#include "services/UserPreferencesDomainService.h"
#include "store/StoreSchema.h"

#include <QCoreApplication>
#include <QLocale>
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
    if (const auto *network = dynamic_cast<const NetworkError *>(&error)) {
        return network->statusCode() ? QStringLiteral("NetworkError, status %1").arg(*network->statusCode())
                                     : QStringLiteral("NetworkError, no status");
    }
    if (const auto *accessibility = dynamic_cast<const AccessibilityError *>(&error))
        return QStringLiteral("AccessibilityError: %1").arg(accessibility->description());
    // Tested after the named kinds, so that an exception matching both is reported as the more
    // telling one.
    if (dynamic_cast<const Error *>(&error))
        return QStringLiteral("Error");
    return QStringLiteral("unexpected exception");
}

// Thrown when a needed service was not supplied, so that its absence takes the ordinary failure
// path.
class ServiceUnavailable : public Error {
public:
    ServiceUnavailable() : Error(QCoreApplication::translate("ActionView", "Suggestions are not available")) {}
};

// The request was cancelled while it waited.
class RequestCancelled : public Error {
public:
    RequestCancelled() : Error(QStringLiteral("cancelled")) {}
};

// Shared by the waiting caller and the running work, so it lives until the later of the two is
// done with it. Once the work has ended, either value or error is set.
template<class T>
struct Race {
    std::optional<T> value;
    std::exception_ptr error;
    std::shared_ptr<detail::WakeState> wake = std::make_shared<detail::WakeState>();
};

template<class T>
QCoro::Task<> relay(QCoro::Task<T> work, std::shared_ptr<Race<T>> race)
{
    // The result or the exception is stored before the wake, so a waiter woken with true finds one
    // of them.
    try {
        race->value.emplace(co_await work);
    } catch (...) {
        race->error = std::current_exception();
    }
    detail::wake(race->wake, true);
}

// The work's result, or RequestCancelled as soon as the token is cancelled (and when it was
// cancelled while the work ran): a service call cannot be taken back, so it runs on and its
// result goes unused.
template<class T>
QCoro::Task<T> unlessCancelled(QCoro::Task<T> work, CancellationToken token)
{
    auto race = std::make_shared<Race<T>>();
    // Not awaited: a QCoro task starts at once and runs on after its task object is dropped.
    relay(std::move(work), race);
    // Both endings wake the same state: relay with true when the work is done, this callback with
    // false when the token is cancelled.
    const int id = token.onCancel([wake = race->wake] { detail::wakeLater(wake, false); });
    // Named, and holding a plain pointer: GCC 12 destroys a co_await temporary twice.
    detail::WakeAwaitable awaitable{race->wake.get()};
    const bool finished = co_await awaitable;
    token.removeCallback(id);
    // A true wake is not enough: the token may have been cancelled between the end of the work and
    // this line. Cancellation then wins over a value and over an error.
    if (!finished || token.isCancelled())
        throw RequestCancelled();
    if (race->error)
        std::rethrow_exception(race->error);
    co_return std::move(*race->value);
}
} // namespace

ActionMenuState::ActionMenuState(OverlayStateModel &model, ActionViewHooks hooks, ActionMenuServices services,
                                 QObject *parent)
    : QObject(parent), m_model(model), m_hooks(std::move(hooks)), m_services(std::move(services)),
      m_sleeper(m_services.sleeper ? m_services.sleeper : &RealSleeper::shared())
{
    followSuggestionTypes();
    connect(&m_model, &OverlayStateModel::actionToolStateAssigned, this,
            [this](ActionToolState previous, ActionToolState current) {
                // Only a real change can open or close the menu, while the staleness check below
                // runs on equal assignments too.
                if (previous != current)
                    handleStateChange(previous, current);
                cancelRequestIfStale();
            });
    connect(&m_model, &OverlayStateModel::changed, this, &ActionMenuState::cancelRequestIfStale);
    // The text or selection under a running request moved: its answer would be for what is gone.
    connect(&m_model, &OverlayStateModel::targetChanged, this, [this] {
        // Unlike cancelRequestIfStale this compares nothing: the signal alone ends the request,
        // even if the element still looks equal.
        if (const auto request = std::exchange(m_request, std::nullopt)) {
            m_requestTarget.reset();
            request->cancel();
        }
    });
}

void ActionMenuState::followSuggestionTypes()
{
    // Does nothing if the query already exists or the store cannot be read, so the constructor and
    // setStoreReadable can both call it.
    if (!m_services.store || !m_services.storeReadable || m_suggestionTypes)
        return;
    m_suggestionTypes = std::make_unique<ObservableQueryable<SuggestionType>>(
        std::nullopt, suggestionTypeOrder(), std::nullopt, m_services.store, m_sleeper);
    connect(m_suggestionTypes.get(), &ObservableQueryBase::wrappedValueChanged, this,
            &ActionMenuState::suggestionTypesChanged);
}

void ActionMenuState::setStoreReadable(bool readable)
{
    if (readable == m_services.storeReadable)
        return;
    m_services.storeReadable = readable;
    if (!readable) {
        if (m_appearance) {
            m_appearance->cancel();
            m_appearance.reset();
        }
        m_currentUserPreferences.reset();
        // The member is already null when the signal goes out, so a listener that asks for the
        // types gets an empty list.
        if (std::exchange(m_suggestionTypes, nullptr))
            emit suggestionTypesChanged();
        emit changed();
        return;
    }
    // The query's first load comes on its own; the preferences are what appearing reads.
    followSuggestionTypes();
    // Makes up for an appear call that came while the store was unreadable and only set the flag.
    if (m_appeared)
        appear();
}

ActionMenuState::~ActionMenuState()
{
    // The coroutines may still be waiting when this object goes; the tokens tell them to give up.
    if (m_appearance)
        m_appearance->cancel();
    if (m_request)
        m_request->cancel();
}

ActionToolState ActionMenuState::state() const { return m_model.actionToolState(); }

QString ActionMenuState::failedToUpdateText()
{
    return QCoreApplication::translate("ActionView", "Failed to update text");
}
QString ActionMenuState::targetFieldNotFound()
{
    return QCoreApplication::translate("ActionView", "Target field not found");
}

QString ActionMenuState::selectionTooLongText()
{
    return QCoreApplication::translate("ActionView",
                                       "The selection is too long for a suggestion: select at most %1 characters.")
        .arg(QLocale().toString(maximumSelectionLength));
}

QString ActionMenuState::answerTooLongText()
{
    return QCoreApplication::translate("ActionView",
                                       "The suggestion is too long to show here: it has more than %1 characters.")
        .arg(QLocale().toString(maximumAnswerLength));
}

bool ActionMenuState::isSelectionTooLong() const
{
    const std::optional<ElementInfo> &info = m_model.elementInfo();
    if (!info)
        return false;
    // Counting graphemes walks the text, so the verdict is kept while the text stays the same. The
    // copy shares the measured buffer, and an edit of the element's text would detach into another
    // one. An equal text in a different buffer is simply measured again.
    if (!info->text.isSharedWith(m_measuredText) || info->text.size() != m_measuredText.size()) {
        m_measuredText = info->text;
        m_measuredTooLong = exceedsGraphemes(m_measuredText, maximumSelectionLength);
    }
    return m_measuredTooLong;
}

std::optional<QString> ActionMenuState::selectionNotice() const
{
    return isSelectionTooLong() ? std::optional(selectionTooLongText()) : std::nullopt;
}

bool ActionMenuState::isAnswerEmpty() const { return m_actionText.trimmed().isEmpty(); }

QString ActionMenuState::emptyAnswerText()
{
    return QCoreApplication::translate(
        "ActionView", "The suggestion came back empty: there is nothing to replace the selection with.");
}

std::optional<QString> ActionMenuState::emptyAnswerNotice() const
{
    // An overlong answer of blanks alone would meet both conditions; the length notice wins, so
    // the two never show together.
    return isAnswerEmpty() && !m_answerTooLong ? std::optional(emptyAnswerText()) : std::nullopt;
}

std::optional<QString> ActionMenuState::answerNotice() const
{
    return m_answerTooLong ? std::optional(answerTooLongText()) : std::nullopt;
}

QList<SuggestionType> ActionMenuState::enabledSuggestionTypes(QList<SuggestionType> types)
{
    types.removeIf([](const SuggestionType &t) { return !t.model.isEnabled; });
    // Stable, so types of equal order keep their place: A, B, C with orders 2, 1, 2 become B, A,
    // C.
    std::stable_sort(types.begin(), types.end(), [](const SuggestionType &a, const SuggestionType &b) {
        return a.model.sortOrder < b.model.sortOrder;
    });
    return types;
}

QList<SuggestionType> ActionMenuState::enabledSuggestionTypes() const
{
    return m_suggestionTypes ? enabledSuggestionTypes(m_suggestionTypes->wrappedValue()) : QList<SuggestionType>();
}

void ActionMenuState::setProcessing(bool value)
{
    m_isProcessing = value;
    emit changed();
}

// ---- opening and closing

void ActionMenuState::openOptions()
{
    setProcessing(true);
    // The switch waits for the event loop, so listeners hear of the busy flag first, and
    // requestSuggestion refuses until then. With this as context, the call is dropped if the
    // object is destroyed before.
    QTimer::singleShot(0, this, [this] {
        m_model.setActionToolState(ActionToolState::options);
        setProcessing(false);
    });
}

// Acts only when isMenuActive differs between the two states; a move from one open face to another
// neither pauses, resumes nor tracks anything.
void ActionMenuState::handleStateChange(ActionToolState previous, ActionToolState current)
{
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

void ActionMenuState::closeAndReset()
{
    m_injectionError.reset();
    emit changed();
    // Called here directly, whatever the state was. If the switch to idle below counts as closing,
    // handleStateChange calls the hook again, so it has to tolerate a repeated call.
    if (m_hooks.resumeAfterUserInteraction)
        m_hooks.resumeAfterUserInteraction();
    m_model.setActionToolState(ActionToolState::idle);
}

void ActionMenuState::closeSuggestions() { m_model.setActionToolState(ActionToolState::idle); }

void ActionMenuState::appear()
{
    m_appeared = true;
    if (!m_services.storeReadable)
        return;
    // A load still under way is cancelled and then ends without appearanceFinished; only the new
    // one goes on.
    if (m_appearance)
        m_appearance->cancel();
    m_appearance = CancellationToken();
    appearance(this, *m_appearance);
}

// Ends the load that appear started. A running request keeps its token here and is left to the
// checks that follow the model.
void ActionMenuState::disappear()
{
    m_appeared = false;
    if (m_appearance) {
        m_appearance->cancel();
        m_appearance.reset();
    }
    setProcessing(false);
    if (m_hooks.resumeAfterUserInteraction)
        m_hooks.resumeAfterUserInteraction();
}

// Works through self, copied into the coroutine's frame, and tests it after each wait. Types are
// reloaded before the preferences are read. A failed preferences load is logged, keeps the earlier
// preferences and still ends with appearanceFinished.
QCoro::Task<> ActionMenuState::appearance(QPointer<ActionMenuState> self, CancellationToken token)
{
    // A query that has not loaded yet is loading for the first time: that load is fresh.
    if (self && self->m_suggestionTypes && self->m_suggestionTypes->hasLoaded())
        co_await self->m_suggestionTypes->reload();
    if (!self || token.isCancelled())
        co_return;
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
    if (m_isProcessing)
        return;
    if (isSelectionTooLong()) {
        // Not sent: the list says why, and its rows are off.
        qCDebug(lcActionView, "Selection too long, no request sent");
        return;
    }
    setProcessing(true);
    // The element the answer is for: taken once, here, and compared again when it comes.
    const std::optional<ElementInfo> target = m_model.elementInfo();
    if (m_request)
        m_request->cancel();
    m_request.reset();
    // The old token is gone and the new one not yet made, so the staleness check that this
    // assignment sets off finds nothing to cancel.
    m_model.setActionToolState(ActionToolState::loading);
    // Lets a late coroutine see that it is outdated: if request 4 returns when the counter is at
    // 5, its answer is dropped and the busy flag stays with request 5.
    const quint64 request = ++m_requestCounter;
    if (!target) {
        // Nothing to send and nothing to write an answer into.
        const QString typeKey = type.model.typeKey;
        // Sent here as well, because processSuggestion, which otherwise sends these two events, is
        // not reached without a target.
        Analytics::track(AnalyticsEvent::suggestionTypeSelected(typeKey, type.model.category));
        Analytics::track(AnalyticsEvent::suggestionProcessingStarted(typeKey));
        qCDebug(lcActionView, "No element info available");
        Analytics::track(AnalyticsEvent::suggestionProcessingFailed(typeKey, noElementInfo));
        closeAndReset();
        requestEnded(request);
        return;
    }
    m_request = CancellationToken();
    m_requestTarget = target;
    processSuggestion(this, type, *target, request, *m_request);
}

// All three must hold: the request is the newest, the menu still shows loading, and the model's
// element equals the one taken at the start.
bool ActionMenuState::answerStillWanted(const ElementInfo &target, quint64 request) const
{
    return request == m_requestCounter && m_model.actionToolState() == ActionToolState::loading &&
           m_model.elementInfo() && *m_model.elementInfo() == target;
}

void ActionMenuState::cancelRequestIfStale()
{
    // The counter is compared with itself here, so only the menu's state and the element decide.
    if (!m_request || !m_requestTarget || answerStillWanted(*m_requestTarget, m_requestCounter))
        return;
    // The token is copied and the members cleared before cancelling, so that a callback leading
    // back here finds no request left.
    const CancellationToken request = *m_request;
    m_request.reset();
    m_requestTarget.reset();
    request.cancel();
}

void ActionMenuState::requestEnded(quint64 request)
{
    // A newer request owns the busy flag.
    if (request == m_requestCounter)
        setProcessing(false);
    // Sent for an outdated request as well, although that one leaves the busy flag alone.
    emit requestFinished();
}

QCoro::Task<> ActionMenuState::processSuggestion(QPointer<ActionMenuState> self, SuggestionType type,
                                                 ElementInfo target, quint64 request, CancellationToken cancelled)
{
    const QString typeKey = type.model.typeKey;
    const QString category = type.model.category;
    // What is needed after a wait is copied out now: the coroutine runs up to its first wait
    // within the caller's call, while self is still alive.
    Sleeper *sleeper = self->m_sleeper;
    const std::chrono::milliseconds start = sleeper->now();
    Analytics::track(AnalyticsEvent::suggestionTypeSelected(typeKey, category));
    Analytics::track(AnalyticsEvent::suggestionProcessingStarted(typeKey));
    const std::shared_ptr<SuggestionDomainService> suggestions = self->m_services.suggestions;
    const std::shared_ptr<ProfileDomainService> profiles = self->m_services.profiles;

    std::optional<Suggestion> answer;
    // Both stay empty after a success and after a cancelled wait; the check of token and target
    // further down tells those two apart.
    std::optional<QString> failure, failureLog;
    try {
        if (!suggestions || !profiles)
            throw ServiceUnavailable();
        // Each call named: GCC 12 destroys a temporary of a co_await expression twice.
        QCoro::Task<Profile> firstRead = profiles->currentProfile();
        const Profile first = co_await unlessCancelled(std::move(firstRead), cancelled);
        const QString group = first.model.defaultSuggestionGroupId;
        QCoro::Task<Profile> secondRead = profiles->currentProfile();
        const Profile second = co_await unlessCancelled(std::move(secondRead), cancelled);
        const QString team = second.model.defaultTeamId;
        // A closed menu or a changed selection ends the exchange itself, not only the wait.
        QCoro::Task<Suggestion> analysis =
            suggestions->analyzeText(target.text, group, team, typeKey, target.applicationName, cancelled);
        answer = co_await unlessCancelled(std::move(analysis), cancelled);
    } catch (const RequestCancelled &) {
    } catch (const std::exception &error) {
        failure = errorDescription(error);
        failureLog = failureKind(error);
    }
    if (!self)
        co_return;
    // Asked before failure, so a request that went stale and also failed counts as cancelled.
    if (cancelled.isCancelled() || !self->answerStillWanted(target, request)) {
        // The menu was closed, or the selection changed or went away, while we waited.
        qCDebug(lcActionView, "LLM processing was cancelled");
        Analytics::track(AnalyticsEvent::suggestionProcessingFailed(typeKey, QStringLiteral("cancelled")));
        // Only a menu still on this request is reset: a newer one, or a list the user
        // reopened, is left as it is.
        const ActionToolState now = self->m_model.actionToolState();
        // Loading at this point means that the target changed under the open menu, idle that the
        // menu was closed already.
        if (request == self->m_requestCounter && (now == ActionToolState::loading || now == ActionToolState::idle)) {
            self->m_request.reset();
            self->closeAndReset();
        }
        self->requestEnded(request);
        co_return;
    }
    // Cleared before the state leaves loading; otherwise cancelRequestIfStale would take the
    // finished request for a stale one and cancel it.
    self->m_request.reset();
    self->m_requestTarget.reset();
    if (failure) {
        qCDebug(lcActionView, "Error processing LLM request: %s", qPrintable(*failureLog));
        Analytics::track(AnalyticsEvent::suggestionProcessingFailed(typeKey, *failure));
        self->closeAndReset();
        self->requestEnded(request);
        co_return;
    }
    // The clock counts milliseconds and the event takes seconds: 1500 ms become 1.5.
    const double seconds = std::chrono::duration<double>(sleeper->now() - start).count();
    Analytics::track(AnalyticsEvent::suggestionProcessingCompleted(typeKey, seconds));
    // Text, length verdict and target are all set before the switch to action, so whoever reacts
    // to that state finds them matching.
    self->m_actionText = answer->model.suggestedText;
    self->m_answerTooLong = exceedsGraphemes(self->m_actionText, maximumAnswerLength);
    if (self->m_answerTooLong)
        qCDebug(lcActionView, "Answer too long to show");
    self->m_suggestionTarget = target;
    emit self->changed();
    self->m_model.setActionToolState(ActionToolState::action);
    self->requestEnded(request);
}

// ---- accepting or keeping

void ActionMenuState::applySuggestion()
{
    // A second press during a write is ignored without applyFinished; the running write will send
    // it.
    if (m_isApplying)
        return;
    qCDebug(lcActionView, "Starting text replacement");
    m_injectionError.reset();
    emit changed();
    const std::optional<ElementInfo> current = m_model.elementInfo();
    const QString application = current ? current->applicationName : QStringLiteral("unknown");
    // This refusal and the two after it send applyFinished although nothing was written, so a
    // waiting caller is always told. Only the target check leaves an error text.
    if (m_answerTooLong) {
        // Never shown, so never written; the face offers only to keep the original.
        emit applyFinished();
        return;
    }
    if (isAnswerEmpty()) {
        // Nothing to write but a deletion of the user's text.
        qCDebug(lcActionView, "Empty answer, nothing written");
        emit applyFinished();
        return;
    }
    // Only into the field the suggestion was made for, and only while it is still the one
    // the menu stands on.
    if (!current || !m_suggestionTarget || !(*current == *m_suggestionTarget)) {
        qCDebug(lcActionView, "No element info available");
        m_injectionError = targetFieldNotFound();
        emit changed();
        Analytics::track(AnalyticsEvent::textInjectionFailed(application, noElementInfo));
        emit applyFinished();
        return;
    }
    Analytics::track(AnalyticsEvent::textInjectionStarted(application));
    m_isApplying = true;
    emit changed();
    runApply(this, m_actionText, *m_suggestionTarget);
}

// Takes the guarded pointer because the service may call it after this object is gone. An empty
// notice removes the one shown.
void ActionMenuState::noticeWhileApplying(const QPointer<ActionMenuState> &self, const QString &notice)
{
    if (!self)
        return;
    if (notice.isEmpty())
        self->m_applyNotice.reset();
    else
        self->m_applyNotice = notice;
    emit self->changed();
}

QCoro::Task<> ActionMenuState::runApply(QPointer<ActionMenuState> self, QString text, ElementInfo target)
{
    const std::shared_ptr<TextInjectionService> injection = self->m_services.textInjection;
    const QString application = target.applicationName;
    // The handlers only record what happened; the steps after them run for every outcome, so the
    // clean-up is written once.
    enum class Outcome { written, accessibility, other } outcome = Outcome::written;
    QString description, kind;
    try {
        if (!injection)
            throw ServiceUnavailable();
        injection->setNoticeHandler([self](const QString &notice) { noticeWhileApplying(self, notice); });
        co_await injection->injectText(text, target);
    } catch (const AccessibilityError &error) {
        outcome = Outcome::accessibility;
        description = error.description();
    } catch (const std::exception &error) {
        outcome = Outcome::other;
        description = errorDescription(error);
        kind = failureKind(error);
    }
    // Removed before self is checked, so the service does not keep the handler even when this
    // object is gone.
    if (injection)
        injection->setNoticeHandler({});
    if (!self)
        co_return;
    // Reset before the outcome is handled, because closeAndReset emits changed and its listeners
    // should see the write as over.
    self->m_isApplying = false;
    self->m_applyNotice.reset();
    switch (outcome) {
    case Outcome::written:
        qCDebug(lcActionView, "Text injection successful");
        Analytics::track(AnalyticsEvent::textInjectionSucceeded(application, QStringLiteral("injection_service")));
        Analytics::track(AnalyticsEvent::suggestionAccepted(acceptedType));
        self->closeAndReset();
        break;
    case Outcome::accessibility:
        // The accessibility errors' texts are fixed; they carry nothing of the user's.
        qCDebug(lcActionView, "Accessibility error: %s", qPrintable(description));
        // A failure keeps the menu open with its text, so the user can try again or keep the
        // original; only a written answer closes it.
        self->m_injectionError = description;
        Analytics::track(AnalyticsEvent::textInjectionFailed(application, description));
        break;
    case Outcome::other:
        qCDebug(lcActionView, "Unexpected error: %s", qPrintable(kind));
        // The user gets a fixed wording and the log just the kind, since the text of an unforeseen
        // exception could contain anything.
        self->m_injectionError = failedToUpdateText();
        Analytics::track(AnalyticsEvent::textInjectionFailed(application, description));
        break;
    }
    emit self->changed();
    emit self->applyFinished();
}

void ActionMenuState::keepOriginal()
{
    // Refused during a write: the answer would be tracked as rejected and the menu closed while
    // the text may still be written.
    if (m_isApplying)
        return;
    Analytics::track(AnalyticsEvent::suggestionRejected(acceptedType));
    closeAndReset();
}

} // namespace qw
