/*
 * Hands out the current user's preferences and creates them on first need. The user record holds
 * the link: its preferenceId leads to the stored preferences, and a newly made record is written
 * back into that field.
 */
#include "UserPreferencesDomainService.h"

#include "DomainServiceSupport.h"
#include "UserDomainService.h"
#include "core/Helpers.h"
#include "core/Logging.h"

QW_LOGGING_CATEGORY(lcUserPreferencesDomainService, "UserPreferencesDomainServiceImpl")

namespace qw {

UserPreferencesDomainServiceImpl::UserPreferencesDomainServiceImpl(DependencyContainer &container)
    : persistenceManager(container), keychainManager(container), userDomainService(container)
{}

QCoro::Task<UserPreferences> UserPreferencesDomainServiceImpl::currentPreferences()
{
    User user = co_await userDomainService->currentUser();
    // An id whose record is gone is treated like no id: execution falls through and a new record
    // replaces the link.
    if (user.model.preferenceId) {
        const std::optional<UserPreferences> stored =
            co_await storedWithUuid<UserPreferences>(*persistenceManager.get(), *user.model.preferenceId);
        if (stored)
            co_return *stored;
    }
    const UserPreferences created = co_await createPreferences();
    // createPreferences has already inserted this record, so save finds its uuid and overwrites it
    // instead of adding a second one.
    const UserPreferences saved = co_await persistenceManager->save(created);
    // The user points at the new record, so the next call finds it instead of creating
    // yet another one.
    user.model.preferenceId = saved.model.uuid;
    co_await persistenceManager->update(user);
    co_return saved;
}

// Called on its own, this stores a record that no user points at; currentPreferences does the
// linking.
QCoro::Task<UserPreferences> UserPreferencesDomainServiceImpl::createPreferences()
{
    const UserPreferences fresh(UserPreferencesModel{newUuidString(), std::nullopt});
    const UserPreferences created = co_await persistenceManager->create(fresh);
    co_return created;
}

QCoro::Task<> UserPreferencesDomainServiceImpl::updatePreferences(UserPreferences preferences)
{
    co_await persistenceManager->update(std::move(preferences));
}

} // namespace qw
