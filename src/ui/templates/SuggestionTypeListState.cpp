/*
 * Keeps the suggestion-type list up to date from a live query on the store and runs the backend
 * actions that alter it. The actions are coroutines with a common pattern: they call the service,
 * reload the query, and announce progress, errors and success through the changed signal. The
 * object may be destroyed while one of them waits, so each takes a QPointer first and checks it
 * after waiting before using any member. Sorting and grouping are static functions without side
 * effects, so the list model can share them.
 */
#include "SuggestionTypeListState.h"

#include "SuggestionTypeEditorState.h"
#include "core/Error.h"
#include "core/Logging.h"
#include "services/SuggestionDomainService.h"
#include "store/StoreSchema.h"

#include <QPointer>

#include <algorithm>
#include <limits>

QW_LOGGING_CATEGORY(lcSuggestionTypeList, "SuggestionTypeListView")

namespace qw {

namespace {
// The service reports a failed fetch without its error; the service's own log has it.
constexpr const char *kListNotStored = "the backend's list was not stored";
} // namespace

SuggestionTypeListState::SuggestionTypeListState(std::shared_ptr<SuggestionDomainService> suggestions,
                                                 PersistenceManager *store, Sleeper *sleeper, QObject *parent)
    : QObject(parent), m_suggestions(std::move(suggestions)), m_sleeper(sleeper ? sleeper : &RealSleeper::shared()),
      m_query(new ObservableQueryable<SuggestionType>(std::nullopt, suggestionTypeOrder(), std::nullopt,
                                                      store ? store : &PersistenceManagerImpl::shared(),
                                                      &RealSleeper::shared(), this))
{
    // Query updates and the state's own flags share one signal, so listeners reread everything
    // without knowing the source.
    connect(m_query, &ObservableQueryBase::wrappedValueChanged, this, &SuggestionTypeListState::changed);
}

const QStringList &SuggestionTypeListState::fixedCategories()
{
    static const QStringList categories{QStringLiteral("Writing Clarity"), QStringLiteral("Structure & Adaptation"),
                                        QStringLiteral("Security & Compliance"), QStringLiteral("Custom")};
    return categories;
}

QString SuggestionTypeListState::categoryTitle(const QString &category)
{
    // Matched to fixedCategories by position, so both lists must have the same length and order. A
    // category added only there would index past the end here.
    static const QStringList emoji{QStringLiteral("\U0001F680"), QStringLiteral("\u2699\uFE0F"),
                                   QStringLiteral("\U0001F512"), QStringLiteral("\u2728")};
    const qsizetype index = fixedCategories().indexOf(category);
    if (index < 0)
        return category;
    return emoji.at(index) + QLatin1Char(' ') + category;
}

QList<SuggestionType> SuggestionTypeListState::sorted(QList<SuggestionType> types)
{
    std::stable_sort(types.begin(), types.end(), [](const SuggestionType &a, const SuggestionType &b) {
        return a.model.sortOrder < b.model.sortOrder;
    });
    return types;
}

// Groups in order of first appearance, then sorts the groups. For categories arriving as Custom,
// Zeta, Writing Clarity, Alpha the positions are 3, maximum, 0, maximum, which gives Writing
// Clarity, Custom, Zeta, Alpha. The types inside a group keep their incoming order.
QList<SuggestionTypeSection> SuggestionTypeListState::sections(const QList<SuggestionType> &sortedTypes)
{
    QList<SuggestionTypeSection> groups;
    for (const SuggestionType &type : sortedTypes) {
        auto it = std::find_if(groups.begin(), groups.end(),
                               [&](const SuggestionTypeSection &s) { return s.category == type.model.category; });
        if (it == groups.end())
            groups.append({type.model.category, {type}});
        else
            it->types.append(type);
    }
    // Unknown categories share the largest value, so they come last and the stable sort leaves
    // their order alone.
    auto position = [](const QString &category) {
        const qsizetype index = fixedCategories().indexOf(category);
        return index < 0 ? std::numeric_limits<qint64>::max() : qint64(index);
    };
    std::stable_sort(groups.begin(), groups.end(), [&](const SuggestionTypeSection &a, const SuggestionTypeSection &b) {
        return position(a.category) < position(b.category);
    });
    return groups;
}

SuggestionTypeListState::Content SuggestionTypeListState::content() const
{
    // Loading wins over stored data: even a filled query shows as loading until the fetch has
    // ended. The flag starts out true, so this also holds before the first load.
    if (m_isLoading)
        return Content::loading;
    return m_query->wrappedValue().isEmpty() ? Content::empty : Content::sections;
}

int SuggestionTypeListState::enabledCount() const
{
    const QList<SuggestionType> &types = m_query->wrappedValue();
    return int(std::count_if(types.begin(), types.end(), [](const SuggestionType &t) { return t.model.isEnabled; }));
}

QString SuggestionTypeListState::countsText() const
{
    // With five stored types, three of them on, this reads "5 types • 3 enabled".
    return QString::number(m_query->wrappedValue().size()) + tr(" types \u2022 ") + QString::number(enabledCount()) +
           tr(" enabled");
}

void SuggestionTypeListState::setLoading(bool value)
{
    m_isLoading = value;
    emit changed();
}

QCoro::Task<> SuggestionTypeListState::reload() { co_await m_query->reload(); }

QCoro::Task<> SuggestionTypeListState::loadSuggestionTypes()
{
    m_isLoading = true;
    m_errorMessage.reset();
    emit changed();
    QPointer<SuggestionTypeListState> self(this);
    // The local copy keeps the service alive while the coroutine waits, even if this object and
    // its own reference are gone.
    const std::shared_ptr<SuggestionDomainService> suggestions = m_suggestions;
    bool stored = false;
    if (suggestions)
        stored = co_await suggestions->reloadSuggestionTypes();
    // From here on members are reached through self, because this may be dangling after a wait.
    if (!self)
        co_return; // the list left the screen
    if (stored) {
        co_await self->m_query->reload();
        if (!self)
            co_return;
    } else {
        // A missing service ends here too, as stored then stays false. The query is not reloaded,
        // so the rows it already had remain.
        qCCritical(lcSuggestionTypeList, "Failed to load suggestion types: %s", kListNotStored);
        self->m_errorMessage = tr("Failed to load suggestion types");
    }
    self->setLoading(false);
}

QCoro::Task<> SuggestionTypeListState::resetToDefaults()
{
    if (m_isResetting)
        co_return; // one reset at a time
    // Set before the first wait, so a second call made meanwhile returns at once. The flag is
    // cleared on failure or after the success message has gone, which means a new reset is refused
    // during those three seconds as well.
    m_isResetting = true;
    m_errorMessage.reset();
    m_successMessage.reset();
    emit changed();

    QPointer<SuggestionTypeListState> self(this);
    const std::shared_ptr<SuggestionDomainService> suggestions = m_suggestions;
    // Copied out of the object, so the wait below needs no member access.
    Sleeper *sleeper = m_sleeper;
    std::optional<SuggestionTypesReset> reset;
    try {
        // Thrown inside the try block so that a missing service takes the same path as a failed
        // call.
        if (!suggestions)
            throw Error(tr("The suggestion service is not available"));
        reset = co_await suggestions->resetSuggestionTypesAndReload();
    } catch (const std::exception &e) {
        qCCritical(lcSuggestionTypeList, "Failed to reset suggestion types: %s", qUtf8Printable(errorDescription(e)));
        if (self) {
            self->m_errorMessage = tr("Failed to reset suggestion types");
            self->m_isResetting = false;
            emit self->changed();
        }
        co_return;
    }
    if (!self)
        co_return;
    // The query is read again whether or not the backend's list was stored, because the reset
    // itself has already succeeded.
    co_await self->m_query->reload();
    if (!self)
        co_return;
    // The reset and the fetch after it are judged separately, so an error and the success message
    // can both be set. Here reset always has a value, since the failure path has returned.
    if (!reset->reloaded) {
        qCCritical(lcSuggestionTypeList, "Failed to load suggestion types: %s", kListNotStored);
        self->m_errorMessage = tr("Failed to load suggestion types");
    }
    // A count of 12 reads "Reset complete! 12 default types restored."
    self->m_successMessage = tr("Reset complete! ") + QString::number(reset->count) + tr(" default types restored.");
    emit self->changed();
    co_await sleeper->sleep(successMessageDuration);
    if (!self)
        co_return;
    self->m_successMessage.reset();
    self->m_isResetting = false;
    emit self->changed();
}

QCoro::Task<> SuggestionTypeListState::setSuggestionTypeEnabled(SuggestionType type, bool isEnabled)
{
    // The type is taken by value and so lives in the coroutine's frame; the caller's object may go
    // away during the wait.
    QPointer<SuggestionTypeListState> self(this);
    const std::shared_ptr<SuggestionDomainService> suggestions = m_suggestions;
    bool answered = false;
    try {
        if (!suggestions)
            throw Error(tr("The suggestion service is not available"));
        co_await suggestions->toggleSuggestionType(std::move(type), isEnabled);
        // Reached only if the call did not throw. It means that the service answered, not that the
        // stored value changed.
        answered = true;
    } catch (const std::exception &e) {
        qCCritical(lcSuggestionTypeList, "Failed to toggle suggestion type: %s", qUtf8Printable(errorDescription(e)));
    }
    if (!self)
        co_return;
    if (!answered) {
        self->m_errorMessage = tr("Failed to update suggestion type");
        emit self->changed();
        co_return;
    }
    // The switch is not set from the requested value; rereading the store shows what was really
    // saved.
    co_await self->m_query->reload();
}

} // namespace qw
