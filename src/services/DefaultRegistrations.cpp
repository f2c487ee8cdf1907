/*
 * Wires the program's services into one dependency container. Shared managers go in as ready
 * instances, while everything else goes in as a lambda that builds an object when someone resolves
 * the interface. A factory hands the container on to the service it builds, or resolves the needed
 * managers from it, so the services are linked through the container and not to each other here.
 * Services built at different times therefore still work on the same store, keychain and network
 * managers.
 */
#include "DefaultRegistrations.h"

#include "PersistenceAuthenticationStore.h"
#include "ProfileDomainService.h"
#include "SuggestionDomainService.h"
#include "TenancyDomainServices.h"
#include "UserDomainService.h"
#include "UserPreferencesDomainService.h"
#include "backend/UserNetworkService.h"
#include "backend/api/NetworkServices.h"
#include "store/PersistenceManagerImpl.h"

namespace qw {

// Every factory below captures the container's address, not a copy, so the container must stay
// alive and in place for as long as anything is resolved through it.
void registerDefaults(DependencyContainer &container)
{
    // Process-lifetime instances: the container never owns them.
    container.registerSingleton<PersistenceManager>(
        std::shared_ptr<PersistenceManager>(&PersistenceManagerImpl::shared(), [](PersistenceManager *) {}));
    container.registerSingleton<KeychainManager>(KeychainManagerImpl::shared());
    container.registerSingleton<NetworkManager>(NetworkManagerImpl::shared());

    // The lambda runs at resolution, not here, so a service may depend on an interface that is
    // registered further down.
    container.registerFactory<SuggestionNetworkService>(
        [c = &container] { return std::make_shared<SuggestionNetworkServiceImpl>(*c); });
    container.registerFactory<ProfileNetworkService>(
        [c = &container] { return std::make_shared<ProfileNetworkServiceImpl>(*c); });
    container.registerFactory<UserNetworkService>(
        [c = &container] { return std::make_shared<UserNetworkServiceImpl>(*c); });
    container.registerFactory<OrganisationNetworkService>(
        [c = &container] { return std::make_shared<OrganisationNetworkServiceImpl>(*c); });
    container.registerFactory<SubscriptionNetworkService>(
        [c = &container] { return std::make_shared<SubscriptionNetworkServiceImpl>(*c); });
    container.registerFactory<TeamNetworkService>(
        [c = &container] { return std::make_shared<TeamNetworkServiceImpl>(*c); });

    container.registerFactory<UserDomainService>(
        [c = &container] { return std::make_shared<UserDomainServiceImpl>(*c); });
    container.registerFactory<ProfileDomainService>(
        [c = &container] { return std::make_shared<ProfileDomainServiceImpl>(*c); });
    container.registerFactory<OrganisationDomainService>(
        [c = &container] { return std::make_shared<OrganisationDomainServiceImpl>(*c); });
    container.registerFactory<SubscriptionDomainService>(
        [c = &container] { return std::make_shared<SubscriptionDomainServiceImpl>(*c); });
    container.registerFactory<TeamDomainService>(
        [c = &container] { return std::make_shared<TeamDomainServiceImpl>(*c); });
    container.registerFactory<UserPreferencesDomainService>(
        [c = &container] { return std::make_shared<UserPreferencesDomainServiceImpl>(*c); });
    container.registerFactory<SuggestionDomainService>(
        [c = &container] { return std::make_shared<SuggestionDomainServiceImpl>(*c); });

    // The tenant domain service resolves it; without it the first tenant read would stop
    // the program.
    container.registerFactory<TenantNetworkService>([c = &container] {
        // Unlike the factories above, this one resolves its two managers as soon as it runs and
        // passes them to the constructor, so both must be registered by then.
        return std::make_shared<TenantNetworkServiceImpl>(c->resolveOrThrow<NetworkManager>(),
                                                          c->resolveOrThrow<KeychainManager>());
    });
    // What sign-in and logout need of the store.
    container.registerFactory<AuthenticationStore>([c = &container] {
        // Each resolution makes a new adapter, but all of them wrap the one shared persistence
        // manager and so see the same records.
        return std::make_shared<PersistenceAuthenticationStore>(c->resolveOrThrow<PersistenceManager>());
    });
}

} // namespace qw
