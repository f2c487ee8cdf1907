/*
 * Loads the suggestion history page by page and tells the view when something it shows has
 * changed. The first load asks the service for the group's total, reads the stored data, and
 * fetches only if the store holds fewer suggestions than that. Further pages are driven by the
 * spinner row: its coming into view starts a load, and loading repeats while the row stays visible
 * and new suggestions arrive. Both loads are coroutines that may outlast this object, so they
 * check a QPointer after each wait before touching members.
 */
#include "SuggestionsPageModel.h"

#include "backend/NetworkError.h"
#include "core/Logging.h"
#include "services/SuggestionDomainService.h"
#include "store/StoreSchema.h"

namespace qw {

QW_LOGGING_CATEGORY(lcSuggestionsView, "SuggestionsView")

QString loggableError(const std::exception &error)
{
    if (const auto *network = dynamic_cast<const NetworkError *>(&error))
        return network->errorDescription();   // "[503] Service Unavailable": message and status
    if (const auto *own = dynamic_cast<const Error *>(&error))
        return own->description();
    return QString::fromUtf8(error.what());
}

SuggestionsPageModel::SuggestionsPageModel(std::shared_ptr<SuggestionDomainService> service, PersistenceManager *store,
                                           Sleeper *sleeper, QObject *parent)
    : QObject(parent), m_service(std::move(service)), m_sleeper(sleeper ? sleeper : &RealSleeper::shared())
{
    // A null store or sleeper means the shared one, so callers pass their own only to replace it.
    PersistenceManager *manager = store ? store : &PersistenceManagerImpl::shared();
    m_suggestions = std::make_unique<ObservableQueryable<Suggestion>>(std::nullopt, QList<SortKey>{}, std::nullopt,
                                                                      manager, m_sleeper);
    m_types = std::make_unique<ObservableQueryable<SuggestionType>>(
        std::nullopt, suggestionTypeOrder(), std::nullopt, manager, m_sleeper);
    connect(m_suggestions.get(), &ObservableQueryBase::wrappedValueChanged, this, &SuggestionsPageModel::changed);
    connect(m_types.get(), &ObservableQueryBase::wrappedValueChanged, this, &SuggestionsPageModel::changed);
}

SuggestionsPageModel::~SuggestionsPageModel() { m_lifetime.cancel(); }

// With 20 suggestions held and a total of 45 the row shows; at 45 it goes. It is hidden during the
// first load but stays during a next-page load.
bool SuggestionsPageModel::showsSpinnerRow() const
{
    return !m_isLoading && hasSuggestions() && suggestions().size() < m_total;
}

// A key that matches no held type comes back unchanged, so the caller still has something to show.
QString SuggestionsPageModel::suggestionName(const QString &typeKey) const
{
    for (const SuggestionType &type : suggestionTypes())
        if (type.model.typeKey == typeKey)
            return type.displayName();
    return typeKey;
}

void SuggestionsPageModel::start()
{
    if (m_started)
        return;
    // Stays set even if the load fails, so a second start does not try again.
    m_started = true;
    loadInitialSuggestions();
}

// Only the change from hidden to visible starts a load; repeated reports of a visible row do
// nothing. The flag is stored in any case, because both loads read it when they finish.
void SuggestionsPageModel::setSpinnerRowVisible(bool visible)
{
    const bool cameIntoView = visible && !m_spinnerRowVisible;
    m_spinnerRowVisible = visible;
    if (cameIntoView && showsSpinnerRow())
        loadNextPage();
}

void SuggestionsPageModel::setLoading(bool value)
{
    m_isLoading = value;
    emit changed();
}

void SuggestionsPageModel::setLoadingNextPage(bool value)
{
    m_isLoadingNextPage = value;
    emit changed();
}

QCoro::Task<> SuggestionsPageModel::loadInitialSuggestions()
{
    // Held in the coroutine's frame: the shared pointer keeps the service alive through a
    // suspended call even if this object is destroyed meanwhile.
    QPointer<SuggestionsPageModel> self(this);
    const CancellationToken lifetime = m_lifetime;
    std::shared_ptr<SuggestionDomainService> service = m_service;
    Sleeper *sleeper = m_sleeper;
    setLoading(true);
    try {
        const SuggestionGroup group = co_await service->currentSuggestionGroup();
        if (!self)
            co_return;
        const qint64 total = group.model.suggestionCount;
        m_total = total;
        co_await m_suggestions->reload();
        if (!self)
            co_return;
        co_await m_types->reload();
        if (!self)
            co_return;
        const qint64 count = suggestions().size();
        // Nothing to fetch: loading ends at once, without the pause, and the spinner row stays
        // hidden because the count is not below the total.
        if (count >= total || total <= 0) {
            setLoading(false);
            co_return;
        }
        const qint64 limit = std::min(suggestionsPerPage, total - count);
        co_await service->fetchSuggestionTypes();
        if (!self)
            co_return;
        // A first page starts the stored history afresh from the group's first suggestions.
        co_await service->loadSuggestions(0, limit);
        if (!self)
            co_return;
        co_await m_suggestions->reload();
        if (!self)
            co_return;
        co_await m_types->reload();
        if (!self)
            co_return;
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        // A failure is only logged; it then takes the same path as success, through the pause to
        // the cleared flag.
        qCDebug(lcSuggestionsView, "Error fetching user details %s", qUtf8Printable(loggableError(error)));
    }
    co_await sleeper->sleep(pauseAfterLoad, lifetime);
    if (!self)
        co_return;
    // Must come before the check below, since showsSpinnerRow is false while this flag is set.
    setLoading(false);
    // The end of the list may already be in view.
    if (m_spinnerRowVisible && showsSpinnerRow())
        loadNextPage();
}

QCoro::Task<> SuggestionsPageModel::loadNextPage()
{
    // One page at a time: an overlapping call could ask for the same offset twice.
    if (m_isLoadingNextPage)
        co_return;
    QPointer<SuggestionsPageModel> self(this);
    const CancellationToken lifetime = m_lifetime;
    std::shared_ptr<SuggestionDomainService> service = m_service;
    Sleeper *sleeper = m_sleeper;
    setLoadingNextPage(true);
    bool progressed = false;
    try {
        const SuggestionGroup group = co_await service->currentSuggestionGroup();
        if (!self)
            co_return;
        const qint64 total = group.model.suggestionCount;
        m_total = total;
        const qint64 count = suggestions().size();
        if (count >= total || total <= 0) {
            setLoadingNextPage(false);
            co_return;
        }
        // The count held is also the next offset. With a total of 45 and 40 held, at most 5 are
        // asked for, starting at 40.
        const qint64 limit = std::min(suggestionsPerPage, total - count);
        co_await service->loadSuggestions(count, limit);
        if (!self)
            co_return;
        co_await m_suggestions->reload();
        if (!self)
            co_return;
        // Judged after the reload, by what the query now holds: 40 before and 40 after is no
        // progress, which stops the paging from repeating without end.
        progressed = suggestions().size() > count;
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        qCDebug(lcSuggestionsView, "Error fetching next page %s", qUtf8Printable(loggableError(error)));
    }
    co_await sleeper->sleep(pauseAfterLoad, lifetime);
    if (!self)
        co_return;
    // Cleared before the call below, which would otherwise return at its first check.
    setLoadingNextPage(false);
    // Paging goes on by itself while the end of the list stays in view; a page without new
    // suggestions, or a failed one, waits for the row to come into view again.
    if (progressed && m_spinnerRowVisible && showsSpinnerRow())
        loadNextPage();
}

} // namespace qw
