#pragma once

#include "core/DependencyContainer.h"
#include "domain/KeychainManager.h"
#include "domain/User.h"

#include <QCoroTask>

namespace qw {

class PersistenceManager;
class ProfileNetworkService;
class UserNetworkService;

// Who is signed in: the stored user named by the keychain's credential record.
class UserDomainService {
public:
    virtual ~UserDomainService() = default;
    virtual QCoro::Task<User> currentUser() = 0;
    virtual QCoro::Task<User> fetchUser(bool refresh) = 0;
    // Empties the store, then removes both keychain items.
    virtual QCoro::Task<> clearLocalData() = 0;
};

class UserDomainServiceImpl final : public UserDomainService {
public:
    explicit UserDomainServiceImpl(DependencyContainer &container = DependencyContainer::shared());

    QCoro::Task<User> currentUser() override;
    QCoro::Task<User> fetchUser(bool refresh) override;
    QCoro::Task<> clearLocalData() override;

private:
    QCoro::Task<User> refreshedUser();

    Inject<PersistenceManager> persistenceManager;
    Inject<KeychainManager> keychainManager;
    Inject<UserNetworkService> userNetworkService;
    Inject<ProfileNetworkService> profileNetworkService;
};

} // namespace qw
