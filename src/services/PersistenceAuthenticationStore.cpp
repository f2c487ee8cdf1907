/*
 * Carries out the storage steps of sign-in and logout on the shared persistence manager. Most
 * calls pass straight through; the user check and the search for unlinked preferences are worked
 * out here from stored records. Apart from a missing user, which becomes false, store failures
 * reach the caller.
 */
#include "PersistenceAuthenticationStore.h"

#include "DomainServiceSupport.h"

#include <algorithm>

namespace qw {

PersistenceAuthenticationStore::PersistenceAuthenticationStore(std::shared_ptr<PersistenceManager> manager)
    : m_manager(std::move(manager))
{}

QCoro::Task<> PersistenceAuthenticationStore::saveProfile(Profile profile) { co_await m_manager->save(profile); }

QCoro::Task<bool> PersistenceAuthenticationStore::hasUser(QString uuid)
{
    const std::optional<User> stored = co_await storedWithUuid<User>(*m_manager, uuid);
    co_return stored.has_value();
}

QCoro::Task<UserPreferences> PersistenceAuthenticationStore::createPreferences(UserPreferences preferences)
{
    const UserPreferences created = co_await m_manager->create(preferences);
    co_return created;
}

QCoro::Task<std::optional<UserPreferences>> PersistenceAuthenticationStore::unlinkedPreferences()
{
    const QList<User> users = co_await m_manager->fetchAll<User>();
    const QList<UserPreferences> all = co_await m_manager->fetchAll<UserPreferences>();
    // Goes from the last fetched record to the first and returns the first that no user's
    // preferenceId names. With preferences A, B, C and one user linked to C, the answer is B.
    for (auto it = all.crbegin(); it != all.crend(); ++it) {
        const QString uuid = it->model.uuid;
        if (std::none_of(users.begin(), users.end(), [&](const User &u) { return u.model.preferenceId == uuid; }))
            co_return *it;
    }
    co_return std::nullopt;
}

QCoro::Task<> PersistenceAuthenticationStore::createUser(User user) { co_await m_manager->create(user); }

QCoro::Task<> PersistenceAuthenticationStore::clearAll() { co_await m_manager->clearAll(); }

} // namespace qw
