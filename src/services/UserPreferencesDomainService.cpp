#include "UserPreferencesDomainService.h"

#include "DomainServiceSupport.h"
#include "UserDomainService.h"
#include "core/Helpers.h"
#include "core/Logging.h"

QW_LOGGING_CATEGORY(lcUserPreferencesDomainService, "UserPreferencesDomainServiceImpl")

namespace qw {

UserPreferencesDomainServiceImpl::UserPreferencesDomainServiceImpl(DependencyContainer &container)
    : persistenceManager(container), keychainManager(container), userDomainService(container)
{
}

QCoro::Task<UserPreferences> UserPreferencesDomainServiceImpl::currentPreferences()
{
    User user = co_await userDomainService->currentUser();
    const std::optional<QString> preferenceId = user.model.preferenceId;
    try {
        co_return co_await persistenceManager->fetchFirst<UserPreferences>(
            [preferenceId](const UserPreferences &p) { return preferenceId && p.model.uuid == *preferenceId; });
    } catch (const PersistenceManagerError &e) {
        if (!isMissingModel(e))
            throw;
    }
    const UserPreferences created = co_await createPreferences();
    const UserPreferences saved = co_await persistenceManager->save(created);
    // The user points at the new record, so the next call finds it instead of creating
    // yet another one.
    user.model.preferenceId = saved.model.uuid;
    co_await persistenceManager->update(user);
    co_return saved;
}

QCoro::Task<UserPreferences> UserPreferencesDomainServiceImpl::createPreferences()
{
    co_return co_await persistenceManager->create(UserPreferences(UserPreferencesModel{newUuidString(), std::nullopt}));
}

QCoro::Task<> UserPreferencesDomainServiceImpl::updatePreferences(UserPreferences preferences)
{
    co_await persistenceManager->update(std::move(preferences));
}

} // namespace qw
