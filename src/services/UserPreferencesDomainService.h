#pragma once

#include "core/DependencyContainer.h"
#include "domain/KeychainManager.h"
#include "domain/UserPreferences.h"

#include <QCoroTask>

namespace qw {

class PersistenceManager;
class UserDomainService;

// The signed-in user's preferences record, created when the user has none.
class UserPreferencesDomainService {
public:
    virtual ~UserPreferencesDomainService() = default;
    virtual QCoro::Task<UserPreferences> currentPreferences() = 0;
    virtual QCoro::Task<UserPreferences> createPreferences() = 0;
};

class UserPreferencesDomainServiceImpl final : public UserPreferencesDomainService {
public:
    explicit UserPreferencesDomainServiceImpl(DependencyContainer &container = DependencyContainer::shared());

    QCoro::Task<UserPreferences> currentPreferences() override;
    QCoro::Task<UserPreferences> createPreferences() override;
    // Writes the record back by its store identifier.
    QCoro::Task<> updatePreferences(UserPreferences preferences);

private:
    Inject<PersistenceManager> persistenceManager;
    Inject<KeychainManager> keychainManager;
    Inject<UserDomainService> userDomainService;
};

} // namespace qw
