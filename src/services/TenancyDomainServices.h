/*
 * Declares four asynchronous services of the same shape, for the default organisation,
 * subscription, team and tenant, together with two error types. Each interface offers a call
 * without arguments and one with a refresh flag, and its final implementation routes the first to
 * the second with false. Every implementation holds injected handles to the store, to one network
 * service and to the profile service, whose default ids select the record.
 */
#pragma once

#include "core/DependencyContainer.h"
#include "domain/Organisation.h"
#include "domain/Subscription.h"
#include "domain/Team.h"
#include "domain/Tenant.h"

#include <QCoroTask>

namespace qw {

// Forward declarations are enough to name the types in the Inject members below; the source file
// includes the full types before it calls through them.
class PersistenceManager;
class OrganisationNetworkService;
class SubscriptionNetworkService;
class TeamNetworkService;
class TenantNetworkService;
class ProfileDomainService;

// Declared for callers that want to name these failures; nothing raises them at present.
class OrganisationServiceError : public Error {
public:
    enum class Kind {
        networkError,
        missingOrganisation,
        missingTenant,
        missingCurrentUserId,
        invalidOrganisationFormat
    };
    // `underlying` may be left out, which passes an empty text to Error. `explicit` keeps a bare
    // Kind from turning into an error object unnoticed.
    explicit OrganisationServiceError(Kind kind, QString underlying = {}) : Error(underlying), m_kind(kind) {}
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// Some enumerators share a name with those of OrganisationServiceError, but the scoped enums are
// different types: their kinds do not compare, and a handler for one class does not catch the
// other.
class SubscriptionServiceError : public Error {
public:
    enum class Kind {
        networkError,
        missingSubscription,
        missingOrganisation,
        missingCurrentUserId,
        invalidSubscriptionFormat
    };
    explicit SubscriptionServiceError(Kind kind, QString underlying = {}) : Error(underlying), m_kind(kind) {}
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// Each of these serves the profile's default record from the store, and fetches it from the
// backend (then stores it) when asked to refresh or when the store has none.
class OrganisationDomainService {
public:
    // Virtual, so that deleting an implementation through this interface runs the implementation's
    // destructor.
    virtual ~OrganisationDomainService() = default;
    virtual QCoro::Task<Organisation> currentOrganisation() = 0;
    virtual QCoro::Task<Organisation> fetchOrganisation(bool refresh) = 0;
};

class OrganisationDomainServiceImpl final : public OrganisationDomainService {
public:
    // The shared container is looked up at each construction that omits the argument; passing
    // another container gives the service other collaborators.
    explicit OrganisationDomainServiceImpl(DependencyContainer &container = DependencyContainer::shared());
    QCoro::Task<Organisation> currentOrganisation() override;
    QCoro::Task<Organisation> fetchOrganisation(bool refresh) override;

private:
    // Backend half of fetchOrganisation, handed over as a callback, so it runs only if
    // profileDefault calls it.
    QCoro::Task<Organisation> fetchOrganisationFromServer();
    Inject<PersistenceManager> persistenceManager;
    Inject<OrganisationNetworkService> organisationNetworkService;
    Inject<ProfileDomainService> profileDomainService;
};

class SubscriptionDomainService {
public:
    virtual ~SubscriptionDomainService() = default;
    virtual QCoro::Task<Subscription> currentSubscription() = 0;
    virtual QCoro::Task<Subscription> fetchSubscription(bool refresh) = 0;
};

class SubscriptionDomainServiceImpl final : public SubscriptionDomainService {
public:
    explicit SubscriptionDomainServiceImpl(DependencyContainer &container = DependencyContainer::shared());
    QCoro::Task<Subscription> currentSubscription() override;
    QCoro::Task<Subscription> fetchSubscription(bool refresh) override;

private:
    // Needs two ids from the profile, the default organisation's and the default subscription's.
    QCoro::Task<Subscription> fetchSubscriptionFromServer();
    Inject<PersistenceManager> persistenceManager;
    Inject<SubscriptionNetworkService> subscriptionNetworkService;
    Inject<ProfileDomainService> profileDomainService;
};

class TeamDomainService {
public:
    virtual ~TeamDomainService() = default;
    virtual QCoro::Task<Team> currentTeam() = 0;
    virtual QCoro::Task<Team> fetchTeam(bool refresh) = 0;
};

class TeamDomainServiceImpl final : public TeamDomainService {
public:
    explicit TeamDomainServiceImpl(DependencyContainer &container = DependencyContainer::shared());
    QCoro::Task<Team> currentTeam() override;
    QCoro::Task<Team> fetchTeam(bool refresh) override;

private:
    QCoro::Task<Team> fetchTeamFromServer();
    // Members are initialised in the order declared here, which differs from the sibling classes.
    // The constructor's initialiser list follows the same order, so change the two together.
    Inject<TeamNetworkService> teamNetworkService;
    Inject<ProfileDomainService> profileDomainService;
    Inject<PersistenceManager> persistenceManager;
};

class TenantDomainService {
public:
    virtual ~TenantDomainService() = default;
    virtual QCoro::Task<Tenant> currentTenant() = 0;
    virtual QCoro::Task<Tenant> fetchTenant(bool refresh) = 0;
};

class TenantDomainServiceImpl final : public TenantDomainService {
public:
    explicit TenantDomainServiceImpl(DependencyContainer &container = DependencyContainer::shared());
    QCoro::Task<Tenant> currentTenant() override;
    QCoro::Task<Tenant> fetchTenant(bool refresh) override;

private:
    // A refresh also reads the profile afresh from the backend.
    QCoro::Task<Tenant> fetchTenantFromServer(bool refresh);
    Inject<PersistenceManager> persistenceManager;
    // Requests through this take the tenant id alone; a tenant has no parent id in these services.
    Inject<TenantNetworkService> tenantNetworkService;
    Inject<ProfileDomainService> profileDomainService;
};

} // namespace qw
