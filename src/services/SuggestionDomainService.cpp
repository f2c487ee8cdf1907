/*
 * Connects the suggestion screens with the backend and the local store. Calls that concern the
 * user's own groups first read the current profile, which supplies the group and team ids for the
 * request. Changes to a suggestion type go to the backend first, and the store follows only after
 * it has answered, so a failed request leaves the local record alone. Reloading types is the
 * exception in error handling: it logs failures and reports them as false, where the other backend
 * calls let them through to the caller.
 */
#include "SuggestionDomainService.h"

#include "DomainServiceSupport.h"
#include "ProfileDomainService.h"
#include "UserDomainService.h"
#include "UserPreferencesDomainService.h"
#include "backend/api/NetworkServices.h"
#include "core/Logging.h"
#include "store/StoreSchema.h"

QW_LOGGING_CATEGORY(lcSuggestionDomainService, "SuggestionDomainService")

namespace qw {

namespace {
// A history item the backend sent without an id gets a uuid from its content, so loading
// the same page again overwrites it instead of storing it once more.
SuggestionAPIResponse withStableId(SuggestionAPIResponse item)
{
    if (!item.uuid) {
        // The separator keeps field borders apart: without it "ab" followed by "c" and "a"
        // followed by "bc" would give the same uuid. Adding, dropping or reordering fields changes
        // the ids, and items already stored would then no longer be matched.
        const QByteArray content = QStringList{item.originalText, item.suggestedText, item.suggestionType,
                                               item.application, item.createdAt.toString(Qt::ISODateWithMs)}
                                       .join(QChar(0x1f))
                                       .toUtf8();
        item.uuid = derivedUuid(content);
    }
    return item;
}

QList<Suggestion> suggestionsOf(const PaginatedResponse<SuggestionAPIResponse> &page)
{
    QList<Suggestion> values;
    values.reserve(page.items.size());
    for (const SuggestionAPIResponse &item : page.items)
        values.append(withStableId(item).toDomain());
    return values;
}

const char *boolText(bool value) { return value ? "true" : "false"; }
} // namespace

SuggestionDomainServiceImpl::SuggestionDomainServiceImpl(DependencyContainer &container)
    : persistenceManager(container), suggestionNetworkService(container), userDomainService(container),
      profileDomainService(container), userPreferenceDomainService(container)
{}

QCoro::Task<Suggestion> SuggestionDomainServiceImpl::analyzeText(QString text, QString suggestionGroupId,
                                                                 QString teamId, QString suggestionType,
                                                                 QString application, CancellationToken cancel)
{
    // The answer goes straight to the caller; nothing is written to the store here.
    const SuggestionAPIResponse answer = co_await suggestionNetworkService->analyzeText(
        std::move(text), std::move(suggestionGroupId), std::move(teamId), std::move(suggestionType),
        std::move(application), std::move(cancel));
    co_return answer.toDomain();
}

QCoro::Task<> SuggestionDomainServiceImpl::loadSuggestions(qint64 offset, qint64 limit)
{
    // With a limit of 50, offset 0 replaces the history and offset 50 adds to it. A failure of the
    // profile read or the page request leaves this method before the stored history is touched.
    const Profile profile = co_await profileDomainService->currentProfile();
    const auto page = co_await suggestionNetworkService->getSuggestionsPage(profile.model.defaultSuggestionGroupId,
                                                                            profile.model.defaultTeamId, offset, limit);
    const QList<Suggestion> suggestions = suggestionsOf(page);
    // The first page replaces the stored history in one step, and only once it has arrived:
    // an offline user keeps what was stored.
    if (offset == 0)
        co_await persistenceManager->replaceAll(suggestions);
    else
        co_await persistenceManager->saveAll(suggestions);
}

QCoro::Task<SuggestionGroup> SuggestionDomainServiceImpl::fetchSuggestionGroup(QString groupId, QString teamId)
{
    SuggestionGroupAPIResponse answer = co_await suggestionNetworkService->getSuggestionGroup(groupId, teamId);
    // Without an id the group is the one asked for; storing it under that id keeps one record.
    if (!answer.uuid)
        answer.uuid = groupId;
    const SuggestionGroup group = answer.toDomain();
    const SuggestionGroup saved = co_await persistenceManager->save(group);
    co_return saved;
}

QCoro::Task<SuggestionGroup> SuggestionDomainServiceImpl::currentSuggestionGroup()
{
    // Asks the backend on each call; the copy that fetchSuggestionGroup saves is not consulted
    // first.
    const Profile profile = co_await profileDomainService->currentProfile();
    co_return co_await fetchSuggestionGroup(profile.model.defaultSuggestionGroupId, profile.model.defaultTeamId);
}

QCoro::Task<SuggestionTypeGroup> SuggestionDomainServiceImpl::fetchSuggestionTypeGroup(QString groupId, QString teamId)
{
    SuggestionTypeGroupAPIResponse answer = co_await suggestionNetworkService->getSuggestionTypeGroup(groupId, teamId);
    // Same rule as for suggestion groups: an answer without an id is stored under the requested
    // one, so repeated fetches update one record.
    if (!answer.uuid)
        answer.uuid = groupId;
    const SuggestionTypeGroup group = answer.toDomain();
    const SuggestionTypeGroup saved = co_await persistenceManager->save(group);
    co_return saved;
}

QCoro::Task<SuggestionTypeGroup> SuggestionDomainServiceImpl::currentSuggestionTypeGroup()
{
    const Profile profile = co_await profileDomainService->currentProfile();
    co_return co_await fetchSuggestionTypeGroup(profile.model.defaultSuggestionTypeGroupId,
                                                profile.model.defaultTeamId);
}

// Collects all pages in memory and replaces the stored list only after the last one, so a failure
// on a later page cannot leave half a list behind.
QCoro::Task<bool> SuggestionDomainServiceImpl::reloadSuggestionTypes()
{
    qCDebug(lcSuggestionDomainService, "Fetching suggestion types from server");
    bool stored = false;
    try {
        const Profile profile = co_await profileDomainService->currentProfile();
        // Pages until the backend's total is reached; a short or empty page ends it early.
        const QString groupId = profile.model.defaultSuggestionTypeGroupId;
        QList<SuggestionType> types;
        for (qint64 offset = 0;;) {
            const auto page =
                co_await suggestionNetworkService->getSuggestionTypes(groupId, offset, suggestionTypesPageLimit, false);
            types.append(page.mapToDomain());
            // Moves on by the number of items received, not by the page limit. With a total of 250
            // and full pages of 100, the offset goes 100, 200, 250 and the loop ends; after a page
            // of only 60 the next request starts at 60.
            offset += page.items.size();
            // The empty check is needed besides the total: an empty page does not move the offset,
            // so the same request would otherwise repeat forever.
            if (page.items.isEmpty() || offset >= page.total)
                break;
        }
        co_await persistenceManager->replaceAll(types);
        qCDebug(lcSuggestionDomainService, "Fetched %lld suggestion types from new endpoint",
                static_cast<long long>(types.size()));
        stored = true;
    } catch (const std::exception &e) {
        qCDebug(lcSuggestionDomainService, "Endpoint failed: %s", e.what());
    }
    // Stands outside the try block, so it also runs after a failed reload and then works from the
    // types already stored.
    co_await syncEnabledTypesToPreferences();
    co_return stored;
}

// Drops the success flag; callers that need it use reloadSuggestionTypes.
QCoro::Task<> SuggestionDomainServiceImpl::fetchSuggestionTypes() { co_await reloadSuggestionTypes(); }

QCoro::Task<> SuggestionDomainServiceImpl::syncEnabledTypesToPreferences()
{
    std::optional<User> user;
    try {
        user = co_await userDomainService->currentUser();
    } catch (const std::exception &) {
        co_return; // nobody signed in: nothing to sync
    }
    if (!user->model.preferenceId)
        co_return;
    try {
        UserPreferences preferences =
            co_await persistenceManager->fetchByUUID<UserPreferences>(*user->model.preferenceId);
        // Tests whether a list exists, not whether it has entries: a user who has switched every
        // type off keeps that empty list.
        if (preferences.model.enabledSuggestionTypes)
            co_return;
        QStringList enabled;
        const QList<SuggestionType> types = co_await persistenceManager->fetchAll<SuggestionType>();
        for (const SuggestionType &type : types)
            if (type.model.isEnabled)
                enabled.append(type.model.typeKey);
        // The preferences hold type keys, not uuids. Of the types A (on), B (off) and C (on), the
        // list gets A and C.
        preferences.model.enabledSuggestionTypes = enabled;
        co_await persistenceManager->update(preferences);
    } catch (const std::exception &e) {
        qCDebug(lcSuggestionDomainService, "Failed to update user preferences with enabled types: %s", e.what());
    }
}

QCoro::Task<QList<SuggestionType>> SuggestionDomainServiceImpl::getSuggestionTypes(bool enabledOnly)
{
    // An empty store triggers one reload and a second read. If the backend cannot be reached, the
    // caller gets an empty list, not an error.
    QList<SuggestionType> types = co_await persistenceManager->fetchSorted<SuggestionType>(suggestionTypeOrder());
    if (types.isEmpty()) {
        co_await fetchSuggestionTypes();
        types = co_await persistenceManager->fetchSorted<SuggestionType>(suggestionTypeOrder());
    }
    // Filtering comes after the emptiness test, so a stored list with every type disabled does not
    // cause a reload. It goes by the type's own flag, not by the list in the user's preferences.
    if (enabledOnly) {
        QList<SuggestionType> enabled;
        for (const SuggestionType &type : types)
            if (type.model.isEnabled)
                enabled.append(type);
        types = enabled;
    }
    co_return types;
}

QString SuggestionDomainServiceImpl::createdTypeKey(const QString &typeKey)
{
    // "Fix grammar" becomes "FIX_GRAMMAR"; two spaces in a row become two underscores.
    return typeKey.toUpper().replace(QLatin1Char(' '), QLatin1Char('_'));
}

QCoro::Task<SuggestionType> SuggestionDomainServiceImpl::createSuggestionType(SuggestionType type)
{
    // The name is the user's own text: the log carries the identity only.
    qCDebug(lcSuggestionDomainService, "Creating suggestion type: %s", qPrintable(type.model.uuid));
    const SuggestionTypeModel &m = type.model;
    // The values are matched by position, so their order must follow the request's; swapping two
    // of the same type would still compile.
    const CreateSuggestionTypeRequest request{
        createdTypeKey(m.typeKey), m.name,      m.description, m.category, m.promptTemplate,
        m.suggestionTypeGroupId,   m.isEnabled, m.sortOrder};
    const SuggestionTypeAPIResponse answer = co_await suggestionNetworkService->createSuggestionType(request);
    // The backend's version is stored, not the caller's, so the local record carries whatever the
    // backend set or changed.
    const SuggestionType answered = answer.toDomain();
    const SuggestionType stored = co_await persistenceManager->save(answered);
    qCDebug(lcSuggestionDomainService, "Created suggestion type: %s", qPrintable(stored.model.uuid));
    co_return stored;
}

QCoro::Task<SuggestionType> SuggestionDomainServiceImpl::updateSuggestionType(SuggestionType type)
{
    qCDebug(lcSuggestionDomainService, "Updating suggestion type: %s", qPrintable(type.model.uuid));
    const Profile profile = co_await profileDomainService->currentProfile();
    // Only these six fields are sent. The type's key is not among them, so a changed typeKey in
    // the passed value does not reach the backend.
    UpdateSuggestionTypeRequest request;
    request.name = type.model.name;
    request.description = type.model.description;
    request.category = type.model.category;
    request.promptTemplate = type.model.promptTemplate;
    request.isEnabled = type.model.isEnabled;
    request.sortOrder = type.model.sortOrder;
    const SuggestionTypeAPIResponse answer = co_await suggestionNetworkService->updateSuggestionType(
        profile.model.defaultSuggestionTypeGroupId, type.model.uuid, request);
    const SuggestionType answered = answer.toDomain();
    const SuggestionType stored = co_await persistenceManager->save(answered);
    qCDebug(lcSuggestionDomainService, "Updated suggestion type: %s", qPrintable(stored.model.uuid));
    co_return stored;
}

QCoro::Task<> SuggestionDomainServiceImpl::deleteSuggestionType(SuggestionType type)
{
    const Profile profile = co_await profileDomainService->currentProfile();
    // Comes before any local removal: if the backend refuses, the exception leaves here and the
    // type stays in the store.
    co_await suggestionNetworkService->deleteSuggestionType(profile.model.defaultSuggestionTypeGroupId,
                                                            type.model.uuid);
    // The backend has deleted it; locally the record named by the value goes, else the one
    // with its uuid. A record that is already gone is what was wanted.
    bool removed = false;
    try {
        co_await persistenceManager->remove(type);
        removed = true;
    } catch (const PersistenceManagerError &byIdentifier) {
        if (!isMissingModel(byIdentifier))
            throw;
    }
    // The second attempt waits until the handler above has ended, because C++ does not allow
    // co_await inside a catch block; the flag carries the outcome across.
    if (!removed) {
        try {
            const SuggestionType stored = co_await persistenceManager->fetchByUUID<SuggestionType>(type.model.uuid);
            co_await persistenceManager->remove(stored);
        } catch (const PersistenceManagerError &byUuid) {
            if (!isMissingModel(byUuid))
                throw;
        }
    }
    qCDebug(lcSuggestionDomainService, "Deleted suggestion type: %s", qPrintable(type.model.uuid));
}

QCoro::Task<SuggestionType> SuggestionDomainServiceImpl::toggleSuggestionType(SuggestionType type, bool isEnabled)
{
    qCDebug(lcSuggestionDomainService, "Toggling suggestion type %s to enabled: %s", qPrintable(type.model.uuid),
            boolText(isEnabled));
    const Profile profile = co_await profileDomainService->currentProfile();
    const SuggestionTypeAPIResponse answer = co_await suggestionNetworkService->toggleSuggestionType(
        profile.model.defaultSuggestionTypeGroupId, type.model.uuid, isEnabled);
    // The stored flag is taken from the backend's answer, not from the isEnabled argument.
    const SuggestionType answered = answer.toDomain();
    const SuggestionType stored = co_await persistenceManager->save(answered);
    qCDebug(lcSuggestionDomainService, "Toggled suggestion type: %s", qPrintable(stored.model.uuid));
    co_return stored;
}

QCoro::Task<SuggestionTypesReset> SuggestionDomainServiceImpl::resetSuggestionTypesAndReload()
{
    qCDebug(lcSuggestionDomainService, "Resetting suggestion types to defaults");
    const Profile profile = co_await profileDomainService->currentProfile();
    const ResetSuggestionTypesResponse answer =
        co_await suggestionNetworkService->resetSuggestionTypes(profile.model.defaultSuggestionTypeGroupId);
    SuggestionTypesReset result;
    result.count = answer.count;
    // A failed reset request throws before this point, but a failed reload only sets the flag. A
    // reset that created 12 defaults and could not reload them gives count 12 and reloaded false.
    result.reloaded = co_await reloadSuggestionTypes();
    qCDebug(lcSuggestionDomainService, "Reset suggestion types: %lld defaults created",
            static_cast<long long>(answer.count));
    co_return result;
}

QCoro::Task<qint64> SuggestionDomainServiceImpl::resetSuggestionTypes()
{
    // Returns the count even when the reload failed; a caller that must tell the difference needs
    // resetSuggestionTypesAndReload.
    co_return (co_await resetSuggestionTypesAndReload()).count;
}

} // namespace qw
