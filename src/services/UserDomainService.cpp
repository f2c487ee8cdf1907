#include "UserDomainService.h"

#include "DomainServiceSupport.h"
#include "backend/api/NetworkServices.h"
#include "core/Logging.h"

QW_LOGGING_CATEGORY(lcUserDomainService, "UserDomainServiceImpl")

namespace qw {

UserDomainServiceImpl::UserDomainServiceImpl(DependencyContainer &container)
    : m_container(&container), persistenceManager(container), keychainManager(container),
      profileNetworkService(container)
{
}

QCoro::Task<User> UserDomainServiceImpl::currentUser()
{
    return fetchUser(false);
}

QCoro::Task<User> UserDomainServiceImpl::fetchUser(bool refresh)
{
    if (refresh)
        co_return co_await refreshedUser();
    const UserAPIResponse credentials = keychainManager->loadUserCredentials();
    co_return co_await persistenceManager->fetchByUUID<User>(credentials.id);
}

QCoro::Task<> UserDomainServiceImpl::clearLocalData()
{
    co_await persistenceManager->clearAll();
    // The items may already be gone; that is the state wanted.
    try {
        keychainManager->deleteUserCredentials();
    } catch (const std::exception &) {
    }
    try {
        keychainManager->deleteEncryptionKey();
    } catch (const std::exception &) {
    }
}

} // namespace qw
