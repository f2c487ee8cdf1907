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

namespace {
// The stored value whose uuid is `uuid`, or none when nothing stored matches.
template<Domain T>
QCoro::Task<std::optional<T>> storedWithUuid(PersistenceManager &manager, QString uuid)
{
    try {
        co_return co_await manager.fetchFirst<T>([uuid](const T &v) { return v.model.uuid == uuid; });
    } catch (const PersistenceManagerError &e) {
        if (!isMissingModel(e))
            throw;
    }
    co_return std::nullopt;
}
} // namespace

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
    co_return (co_await organisationNetworkService->getOrganisation(profile.model.defaultTenantId,
                                                                     profile.model.defaultOrganisationId))
        .toDomain();
}

QCoro::Task<Organisation> OrganisationDomainServiceImpl::fetchOrganisation(bool refresh)
{
    if (!refresh) {
        const Profile profile = co_await profileDomainService->currentProfile();
        if (auto stored = co_await storedWithUuid<Organisation>(*persistenceManager.get(),
                                                                profile.model.defaultOrganisationId))
            co_return *stored;
    }
    const Organisation fetched = co_await fetchOrganisationFromServer();
    co_return co_await persistenceManager->save(fetched);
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
    co_return (co_await subscriptionNetworkService->getSubscription(profile.model.defaultOrganisationId,
                                                                     profile.model.defaultSubscriptionId))
        .toDomain();
}

QCoro::Task<Subscription> SubscriptionDomainServiceImpl::fetchSubscription(bool refresh)
{
    if (!refresh) {
        const Profile profile = co_await profileDomainService->currentProfile();
        if (auto stored = co_await storedWithUuid<Subscription>(*persistenceManager.get(),
                                                                profile.model.defaultSubscriptionId))
            co_return *stored;
    }
    const Subscription fetched = co_await fetchSubscriptionFromServer();
    co_return co_await persistenceManager->save(fetched);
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
    co_return (co_await teamNetworkService->getTeam(profile.model.defaultSubscriptionId, profile.model.defaultTeamId))
        .toDomain();
}

QCoro::Task<Team> TeamDomainServiceImpl::fetchTeam(bool refresh)
{
    if (!refresh) {
        const Profile profile = co_await profileDomainService->currentProfile();
        if (auto stored = co_await storedWithUuid<Team>(*persistenceManager.get(), profile.model.defaultTeamId))
            co_return *stored;
    }
    const Team fetched = co_await fetchTeamFromServer();
    co_return co_await persistenceManager->save(fetched);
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
    co_return (co_await tenantNetworkService->getTenant(profile.model.defaultTenantId)).toDomain();
}

QCoro::Task<Tenant> TenantDomainServiceImpl::fetchTenant(bool refresh)
{
    if (!refresh) {
        const Profile profile = co_await profileDomainService->currentProfile();
        if (auto stored = co_await storedWithUuid<Tenant>(*persistenceManager.get(), profile.model.defaultTenantId))
            co_return *stored;
    }
    const Tenant fetched = co_await fetchTenantFromServer(refresh);
    co_return co_await persistenceManager->save(fetched);
}

} // namespace qw
