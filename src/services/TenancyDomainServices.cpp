#include "TenancyDomainServices.h"

#include "DomainServiceSupport.h"
#include "ProfileDomainService.h"
#include "backend/api/NetworkServices.h"
#include "core/Logging.h"

QW_LOGGING_CATEGORY(lcOrganisationDomainService, "OrganisationDomainService")
QW_LOGGING_CATEGORY(lcSubscriptionDomainService, "SubscriptionDomainService")
QW_LOGGING_CATEGORY(lcTeamDomainService, "TeamDomainService")
QW_LOGGING_CATEGORY(lcTenantDomainService, "TenantDomainService")

namespace qw {

// Organisation

OrganisationDomainServiceImpl::OrganisationDomainServiceImpl(DependencyContainer &container)
    : persistenceManager(container), organisationNetworkService(container), profileDomainService(container)
{
}

QCoro::Task<Organisation> OrganisationDomainServiceImpl::currentOrganisation()
{
    return fetchOrganisation(false);
}

QCoro::Task<Organisation> OrganisationDomainServiceImpl::fetchOrganisationFromServer()
{
    const Profile profile = co_await profileDomainService->currentProfile();
    const auto answer = co_await organisationNetworkService->getOrganisation(profile.model.defaultTenantId,
                                                                     profile.model.defaultOrganisationId);
    co_return answer.toDomain();
}

QCoro::Task<Organisation> OrganisationDomainServiceImpl::fetchOrganisation(bool refresh)
{
    if (!refresh) {
        const Profile profile = co_await profileDomainService->currentProfile();
        const std::optional<Organisation> stored = co_await storedWithUuid<Organisation>(*persistenceManager.get(), profile.model.defaultOrganisationId);
        if (stored)
            co_return *stored;
    }
    const Organisation fetched = co_await fetchOrganisationFromServer();
    const auto saved = co_await persistenceManager->save(fetched);
    co_return saved;
}

// Subscription

SubscriptionDomainServiceImpl::SubscriptionDomainServiceImpl(DependencyContainer &container)
    : persistenceManager(container), subscriptionNetworkService(container), profileDomainService(container)
{
}

QCoro::Task<Subscription> SubscriptionDomainServiceImpl::currentSubscription()
{
    return fetchSubscription(false);
}

QCoro::Task<Subscription> SubscriptionDomainServiceImpl::fetchSubscriptionFromServer()
{
    const Profile profile = co_await profileDomainService->currentProfile();
    const auto answer = co_await subscriptionNetworkService->getSubscription(profile.model.defaultOrganisationId,
                                                                     profile.model.defaultSubscriptionId);
    co_return answer.toDomain();
}

QCoro::Task<Subscription> SubscriptionDomainServiceImpl::fetchSubscription(bool refresh)
{
    if (!refresh) {
        const Profile profile = co_await profileDomainService->currentProfile();
        const std::optional<Subscription> stored = co_await storedWithUuid<Subscription>(*persistenceManager.get(), profile.model.defaultSubscriptionId);
        if (stored)
            co_return *stored;
    }
    const Subscription fetched = co_await fetchSubscriptionFromServer();
    const auto saved = co_await persistenceManager->save(fetched);
    co_return saved;
}

// Team

TeamDomainServiceImpl::TeamDomainServiceImpl(DependencyContainer &container)
    : teamNetworkService(container), profileDomainService(container), persistenceManager(container)
{
}

QCoro::Task<Team> TeamDomainServiceImpl::currentTeam()
{
    return fetchTeam(false);
}

QCoro::Task<Team> TeamDomainServiceImpl::fetchTeamFromServer()
{
    const Profile profile = co_await profileDomainService->currentProfile();
    const auto answer = co_await teamNetworkService->getTeam(profile.model.defaultSubscriptionId, profile.model.defaultTeamId);
    co_return answer.toDomain();
}

QCoro::Task<Team> TeamDomainServiceImpl::fetchTeam(bool refresh)
{
    if (!refresh) {
        const Profile profile = co_await profileDomainService->currentProfile();
        const std::optional<Team> stored = co_await storedWithUuid<Team>(*persistenceManager.get(), profile.model.defaultTeamId);
        if (stored)
            co_return *stored;
    }
    const Team fetched = co_await fetchTeamFromServer();
    const auto saved = co_await persistenceManager->save(fetched);
    co_return saved;
}

// Tenant

TenantDomainServiceImpl::TenantDomainServiceImpl(DependencyContainer &container)
    : persistenceManager(container), tenantNetworkService(container), profileDomainService(container)
{
}

QCoro::Task<Tenant> TenantDomainServiceImpl::currentTenant()
{
    return fetchTenant(false);
}

QCoro::Task<Tenant> TenantDomainServiceImpl::fetchTenantFromServer(bool refresh)
{
    const Profile profile = co_await profileDomainService->fetchProfile(refresh);
    const auto answer = co_await tenantNetworkService->getTenant(profile.model.defaultTenantId);
    co_return answer.toDomain();
}

QCoro::Task<Tenant> TenantDomainServiceImpl::fetchTenant(bool refresh)
{
    if (!refresh) {
        const Profile profile = co_await profileDomainService->currentProfile();
        const std::optional<Tenant> stored = co_await storedWithUuid<Tenant>(*persistenceManager.get(), profile.model.defaultTenantId);
        if (stored)
            co_return *stored;
    }
    const Tenant fetched = co_await fetchTenantFromServer(refresh);
    const auto saved = co_await persistenceManager->save(fetched);
    co_return saved;
}

} // namespace qw
