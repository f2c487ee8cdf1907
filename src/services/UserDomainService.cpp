/*
 * Finds the signed-in user and keeps the stored copy up to date. A plain read takes the id from
 * the keychain credentials and looks that user up in the store; a refresh combines the backend's
 * user and profile answers with the links already stored, then saves the result. Clearing works on
 * the store first and the keychain second.
 */
#include "UserDomainService.h"

#include "DomainServiceSupport.h"
#include "backend/UserNetworkService.h"
#include "backend/api/NetworkServices.h"
#include "core/Logging.h"

QW_LOGGING_CATEGORY(lcUserDomainService, "UserDomainServiceImpl")

namespace qw {

UserDomainServiceImpl::UserDomainServiceImpl(DependencyContainer &container)
    : persistenceManager(container), keychainManager(container), userNetworkService(container),
      profileNetworkService(container)
{}

QCoro::Task<User> UserDomainServiceImpl::currentUser() { return fetchUser(false); }

QCoro::Task<User> UserDomainServiceImpl::fetchUser(bool refresh)
{
    if (refresh)
        co_return co_await refreshedUser();
    // Without a stored user of this id the lookup throws missingModel; there is no fallback to the
    // backend.
    const UserAPIResponse credentials = keychainManager->loadUserCredentials();
    co_return co_await persistenceManager->fetchByUUID<User>(credentials.id);
}

QCoro::Task<User> UserDomainServiceImpl::refreshedUser()
{
    // The shared pointer keeps the manager alive across the awaits below.
    const std::shared_ptr<PersistenceManager> manager = persistenceManager.get();
    const UserAPIResponse record = co_await userNetworkService->getUser();
    const ProfileAPIResponse profile = co_await profileNetworkService->getProfile();
    // An empty profile id becomes nullopt, because an empty string would count as present and
    // block the fill-in below: "" with stored P1 ends as P1, while P2 stays P2.
    User user = record.toDomain(profile.id.isEmpty() ? std::nullopt : std::optional<QString>(profile.id), std::nullopt);
    // The backend knows nothing of the local preferences record: a refresh keeps the stored
    // link to it, and the stored profile id when the refresh has none.
    try {
        const User stored = co_await manager->fetchByUUID<User>(user.model.uuid);
        user.model.preferenceId = stored.model.preferenceId;
        if (!user.model.profileId)
            user.model.profileId = stored.model.profileId;
    } catch (const PersistenceManagerError &e) {
        if (!isMissingModel(e))
            throw;
    }
    co_return co_await manager->save(user);
}

QCoro::Task<> UserDomainServiceImpl::clearLocalData()
{
    co_await persistenceManager->clearAll();
    // The items may already be gone; that is the state wanted.
    try {
        auto deleting = keychainManager->deleteUserCredentials();
        co_await std::move(deleting);
    } catch (const std::exception &) {
    }
    // A separate try, so that a failed first deletion does not skip this one.
    try {
        auto deletingKey = keychainManager->deleteEncryptionKey();
        co_await std::move(deletingKey);
    } catch (const std::exception &) {
    }
}

} // namespace qw
