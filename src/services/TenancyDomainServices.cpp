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
{}

QCoro::Task<Organisation> OrganisationDomainServiceImpl::currentOrganisation() { return fetchOrganisation(false); }

// Members are used after the first suspension, so the service has to outlive the returned task.
QCoro::Task<Organisation> OrganisationDomainServiceImpl::fetchOrganisationFromServer()
{
    const Profile profile = co_await profileDomainService->currentProfile();
    // An organisation is addressed by its tenant's id and its own: defaults T1 and O1 give
    // getOrganisation(T1, O1). Both come from the local profile, which stays in the coroutine
    // frame while the request is pending.
    const auto answer = co_await organisationNetworkService->getOrganisation(profile.model.defaultTenantId,
                                                                             profile.model.defaultOrganisationId);
    co_return answer.toDomain();
}

QCoro::Task<Organisation> OrganisationDomainServiceImpl::fetchOrganisation(bool refresh)
{
    const std::function<QCoro::Task<Organisation>()> fromServer = [this] { return fetchOrganisationFromServer(); };
    // The member pointer picks the default id to look up. It has to name the same kind of record
    // as the template argument; a mismatch between id fields of one type would still compile.
    return profileDefault<Organisation>(persistenceManager.get(), profileDomainService.get(),
                                        &ProfileModel::defaultOrganisationId, refresh, fromServer);
}

// Subscription

SubscriptionDomainServiceImpl::SubscriptionDomainServiceImpl(DependencyContainer &container)
    : persistenceManager(container), subscriptionNetworkService(container), profileDomainService(container)
{}

QCoro::Task<Subscription> SubscriptionDomainServiceImpl::currentSubscription() { return fetchSubscription(false); }

QCoro::Task<Subscription> SubscriptionDomainServiceImpl::fetchSubscriptionFromServer()
{
    const Profile profile = co_await profileDomainService->currentProfile();
    // The parent id here is the organisation's, not the tenant's, and it goes first.
    const auto answer = co_await subscriptionNetworkService->getSubscription(profile.model.defaultOrganisationId,
                                                                             profile.model.defaultSubscriptionId);
    co_return answer.toDomain();
}

QCoro::Task<Subscription> SubscriptionDomainServiceImpl::fetchSubscription(bool refresh)
{
    const std::function<QCoro::Task<Subscription>()> fromServer = [this] { return fetchSubscriptionFromServer(); };
    return profileDefault<Subscription>(persistenceManager.get(), profileDomainService.get(),
                                        &ProfileModel::defaultSubscriptionId, refresh, fromServer);
}

// Team

TeamDomainServiceImpl::TeamDomainServiceImpl(DependencyContainer &container)
    : teamNetworkService(container), profileDomainService(container), persistenceManager(container)
{}

QCoro::Task<Team> TeamDomainServiceImpl::currentTeam() { return fetchTeam(false); }

QCoro::Task<Team> TeamDomainServiceImpl::fetchTeamFromServer()
{
    const Profile profile = co_await profileDomainService->currentProfile();
    // Taking both ids from one profile value keeps the pair consistent; two separate reads could
    // mix old and new defaults.
    const auto answer =
        co_await teamNetworkService->getTeam(profile.model.defaultSubscriptionId, profile.model.defaultTeamId);
    co_return answer.toDomain();
}

QCoro::Task<Team> TeamDomainServiceImpl::fetchTeam(bool refresh)
{
    const std::function<QCoro::Task<Team>()> fromServer = [this] { return fetchTeamFromServer(); };
    return profileDefault<Team>(persistenceManager.get(), profileDomainService.get(), &ProfileModel::defaultTeamId,
                                refresh, fromServer);
}

// Tenant

TenantDomainServiceImpl::TenantDomainServiceImpl(DependencyContainer &container)
    : persistenceManager(container), tenantNetworkService(container), profileDomainService(container)
{}

QCoro::Task<Tenant> TenantDomainServiceImpl::currentTenant() { return fetchTenant(false); }

QCoro::Task<Tenant> TenantDomainServiceImpl::fetchTenantFromServer(bool refresh)
{
    // The three callbacks above settle for the current profile; here the caller's flag is passed
    // on to the profile service.
    const Profile profile = co_await profileDomainService->fetchProfile(refresh);
    const auto answer = co_await tenantNetworkService->getTenant(profile.model.defaultTenantId);
    co_return answer.toDomain();
}

QCoro::Task<Tenant> TenantDomainServiceImpl::fetchTenant(bool refresh)
{
    // Captures `refresh` by value, so the callback carries this call's flag: a call with false
    // that finds no stored tenant still asks the backend, but through fetchProfile(false).
    const std::function<QCoro::Task<Tenant>()> fromServer = [this, refresh] { return fetchTenantFromServer(refresh); };
    return profileDefault<Tenant>(persistenceManager.get(), profileDomainService.get(), &ProfileModel::defaultTenantId,
                                  refresh, fromServer);
}

} // namespace qw
