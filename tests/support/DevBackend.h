#pragma once

// The domain services wired to the development backend over a given store and keychain, as
// the integration tests use them. Header only: a test links qw_services and qw_devserver.
#include "DevServer.h"
#include "support/AwaitTask.h"
#include "support/DevRenewal.h"
#include "backend/NetworkManager.h"
#include "backend/TokenRefresh.h"
#include "backend/UserNetworkService.h"
#include "backend/api/NetworkServices.h"
#include "domain/KeychainManager.h"
#include "domain/UserAPIResponse.h"
#include "services/ProfileDomainService.h"
#include "services/UserDomainService.h"
#include "services/UserPreferencesDomainService.h"
#include "store/PersistenceManager.h"

namespace qw::test {

// Store, keychain and network manager, the backend's network services and the user, profile
// and preference services; the caller registers the user network service (FakeUserNetwork of
// support/FakeUserNetwork.h, say).
inline void registerDevBackend(DependencyContainer &c, dev::DevServer &server,
                               std::shared_ptr<PersistenceManager> store, std::shared_ptr<KeychainManagerImpl> keychain)
{
    DependencyContainer *container = &c;
    const QString base = server.apiBaseURL();
    auto renewal = std::make_shared<DevRenewal>(&server);
    auto refresh = std::make_shared<TokenRefreshManager>(keychain, [renewal] { return renewal; });
    auto network = std::make_shared<NetworkManagerImpl>(std::make_shared<HttpTransportImpl>(), keychain, refresh);
    c.registerSingleton<PersistenceManager>(std::move(store));
    c.registerSingleton<KeychainManager>(keychain);
    c.registerSingleton<NetworkManager>(network);
    c.registerFactory<SuggestionNetworkService>(
        [container, base] { return std::make_shared<SuggestionNetworkServiceImpl>(*container, base); });
    c.registerFactory<ProfileNetworkService>(
        [container, base] { return std::make_shared<ProfileNetworkServiceImpl>(*container, base); });
    c.registerFactory<TeamNetworkService>(
        [container, base] { return std::make_shared<TeamNetworkServiceImpl>(*container, base); });
    c.registerFactory<OrganisationNetworkService>(
        [container, base] { return std::make_shared<OrganisationNetworkServiceImpl>(*container, base); });
    c.registerFactory<SubscriptionNetworkService>(
        [container, base] { return std::make_shared<SubscriptionNetworkServiceImpl>(*container, base); });
    c.registerFactory<TenantNetworkService>(
        [network, keychain, base] { return std::make_shared<TenantNetworkServiceImpl>(network, keychain, base); });
    c.registerFactory<UserDomainService>([container] { return std::make_shared<UserDomainServiceImpl>(*container); });
    c.registerFactory<ProfileDomainService>(
        [container] { return std::make_shared<ProfileDomainServiceImpl>(*container); });
    c.registerFactory<UserPreferencesDomainService>(
        [container] { return std::make_shared<UserPreferencesDomainServiceImpl>(*container); });
}

// The server's user as a sign-in answers it, with fresh tokens; saved in the keychain.
inline UserAPIResponse signedInRecord(dev::DevServer &server, KeychainManager &keychain)
{
    UserAPIResponse r;
    r.id = server.user().sub;
    r.firstName = "Ada";
    r.lastName = "Lovelace";
    r.accessToken = server.mintAccessToken();
    r.refreshToken = "dev-refresh";
    r.createdAt = r.updatedAt = QDateTime::currentDateTimeUtc();
    qw::test::awaitTask(keychain.saveUserCredentials(r));
    return r;
}

} // namespace qw::test
