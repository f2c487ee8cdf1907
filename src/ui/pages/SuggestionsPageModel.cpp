#include "SuggestionsPageModel.h"

#include "backend/NetworkError.h"
#include "core/Error.h"
#include "core/Logging.h"
#include "services/SuggestionDomainService.h"
#include "store/StoreSchema.h"

namespace qw {

QW_LOGGING_CATEGORY(lcSuggestionsView, "SuggestionsView")

QString loggableError(const std::exception &error)
{
    if (const auto *network = dynamic_cast<const NetworkError *>(&error))
        return network->errorDescription(); // "[503] Service Unavailable": message and status
    return errorDescription(error);
}

SuggestionsPageModel::SuggestionsPageModel(std::shared_ptr<SuggestionDomainService> service, PersistenceManager *store,
                                           Sleeper *sleeper, QObject *parent)
    : QObject(parent), m_service(std::move(service)), m_store(store ? store : &PersistenceManagerImpl::shared()),
      m_sleeper(sleeper ? sleeper : &RealSleeper::shared())
{
    PersistenceManager *manager = m_store;
    m_types = std::make_unique<ObservableQueryable<SuggestionType>>(std::nullopt, suggestionTypeOrder(), std::nullopt,
                                                                    manager, m_sleeper);
    m_history = new SuggestionHistoryModel(
        manager, m_sleeper, [this](const QString &key) { return suggestionName(key); }, this);
    connect(m_history, &SuggestionHistoryModel::storedCountChanged, this, &SuggestionsPageModel::changedState);
    connect(m_types.get(), &ObservableQueryBase::wrappedValueChanged, this, [this] {
        m_history->typeNamesChanged();
        emit changed();
    });
}

SuggestionsPageModel::~SuggestionsPageModel() { m_lifetime.cancel(); }

bool SuggestionsPageModel::showsSpinnerRow() const
{
    return !m_isLoading && hasSuggestions() && storedCount() < m_total;
}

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
    m_started = true;
    loadPage(Load::firstPage);
}

void SuggestionsPageModel::setSpinnerRowVisible(bool visible)
{
    const bool cameIntoView = visible && !m_spinnerRowVisible;
    m_spinnerRowVisible = visible;
    if (cameIntoView && showsSpinnerRow())
        loadPage(Load::nextPage);
}

void SuggestionsPageModel::changedState()
{
    m_history->setSpinnerRowWanted(showsSpinnerRow());
    emit changed();
}

void SuggestionsPageModel::setLoadError(QString error)
{
    if (m_loadError == error)
        return;
    m_loadError = std::move(error);
    emit changed();
}

void SuggestionsPageModel::setLoadFlag(Load which, bool value)
{
    (which == Load::firstPage ? m_isLoading : m_isLoadingNextPage) = value;
    changedState();
}

// The first page starts the stored history afresh from the group's first suggestions (offset
// 0, after refreshing the types); a next page continues after what is stored. Either ends with
// the pause, after which paging goes on by itself while the end of the list stays in view; a
// next page without new suggestions, or a failed one, waits for the row to come into view again.
QCoro::Task<> SuggestionsPageModel::loadPage(Load which)
{
    const bool first = which == Load::firstPage;
    if (!first && m_isLoadingNextPage)
        co_return;
    QPointer<SuggestionsPageModel> self(this);
    const CancellationToken lifetime = m_lifetime;
    std::shared_ptr<SuggestionDomainService> service = m_service;
    Sleeper *sleeper = m_sleeper;
    setLoadFlag(which, true);
    bool progressed = false;
    try {
        const SuggestionGroup group = co_await service->currentSuggestionGroup();
        if (!self)
            co_return;
        const qint64 total = group.model.suggestionCount;
        m_total = total;
        if (first) {
            co_await m_history->settled();
            if (!self)
                co_return;
            co_await m_types->reload();
            if (!self)
                co_return;
            // The list reads the store on its own and keeps its rows when a read fails: the
            // page asks once itself, so that a store it cannot read is told, not shown empty.
            auto counting = m_store->count<Suggestion>();
            co_await std::move(counting);
            if (!self)
                co_return;
        }
        const qint64 count = storedCount();
        if (count >= total || total <= 0) {
            if (first)
                setLoadError({});
            setLoadFlag(which, false);
            co_return;
        }
        const qint64 limit = std::min(suggestionsPerPage, total - count);
        if (first) {
            co_await service->fetchSuggestionTypes();
            if (!self)
                co_return;
        }
        co_await service->loadSuggestions(first ? 0 : count, limit);
        if (!self)
            co_return;
        co_await m_history->settled();
        if (!self)
            co_return;
        if (first) {
            co_await m_types->reload();
            if (!self)
                co_return;
        }
        progressed = first || storedCount() > count;
        if (first)
            setLoadError({});
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        if (const auto *store = dynamic_cast<const StoreError *>(&error)) {
            // A page that could not be kept (a full disk) is a failed save, not a failed read.
            if (store->isWrite()) {
                qCWarning(lcSuggestionsView, "The history could not be saved here: %s",
                          qUtf8Printable(store->reason()));
                setLoadError(tr("could not save the history on this computer: %1").arg(store->reason()));
            } else {
                qCWarning(lcSuggestionsView, "The local history could not be read: %s",
                          qUtf8Printable(store->reason()));
                setLoadError(tr("could not read the local history: %1").arg(store->reason()));
            }
        }
        if (first)
            qCDebug(lcSuggestionsView, "Error fetching user details %s", qUtf8Printable(loggableError(error)));
        else
            qCDebug(lcSuggestionsView, "Error fetching next page %s", qUtf8Printable(loggableError(error)));
        progressed = first;
    }
    co_await sleeper->sleep(pauseAfterLoad, lifetime);
    if (!self)
        co_return;
    setLoadFlag(which, false);
    if (progressed && m_spinnerRowVisible && showsSpinnerRow())
        loadPage(Load::nextPage);
}

} // namespace qw
