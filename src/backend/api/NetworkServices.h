/*
 * Declares the backend's resource services as pairs of an abstract interface, which callers depend
 * on, and a final implementation that does the HTTP work. Most implementations privately inherit
 * NetworkServiceBase, which supplies the collaborators, the base URL and the two send helpers, and
 * add only routes and result types. The operations are coroutines that yield decoded answers. The
 * tenant service stands apart and stores its collaborators itself. registerNetworkServices ties
 * interfaces to implementations in the container.
 */
#pragma once

#include "RequestBodies.h"
#include "backend/NetworkManager.h"
#include "backend/RequestBuilder.h"
#include "core/Constants.h"
#include "core/DependencyContainer.h"
#include "domain/KeychainManager.h"
#include "domain/Organisation.h"
#include "domain/Profile.h"
#include "domain/Subscription.h"
#include "domain/Suggestion.h"
#include "domain/SuggestionGroup.h"
#include "domain/SuggestionType.h"
#include "domain/Team.h"
#include "domain/Tenant.h"

#include <QCoroTask>

namespace qw {

// Marker of the per-resource network services.
class NetworkService {
public:
    // Virtual so that a service owned through an interface pointer is destroyed as its concrete
    // type.
    virtual ~NetworkService() = default;
};

// An id as one path segment: percent-encoded, so "/" or "?" in it cannot change the route.
QString pathSegment(const QString &id);

// What every operation shares: the collaborators (resolved on every access) and the base URL.
class NetworkServiceBase {
protected:
    // Since the collaborators are looked up on access and not here, constructing a service does
    // not need them registered yet, but the container has to outlive the service.
    explicit NetworkServiceBase(DependencyContainer &container, QString baseURL)
        : networkManager(container), keychainManager(container), m_baseURL(std::move(baseURL))
    {}

    // Plain joining with no slash added or removed: the path must start with "/" and the base URL
    // should not end with one. It also does no encoding, so ids have to go through pathSegment
    // first.
    QString url(const QString &path) const { return m_baseURL + path; }
    // Headers first: without credentials nothing is built or sent.
    QCoro::Task<QByteArray> send(QString url, HTTPMethod method, std::optional<QueryMap> query = std::nullopt);
    // The only one of the two helpers that takes a cancellation token; a request sent through send
    // cannot be cancelled by the caller.
    QCoro::Task<QByteArray> sendJSON(QString url, HTTPMethod method, QByteArray body, CancellationToken cancel = {});

    // Protected, so derived services could bypass the helpers, but going through send or sendJSON
    // is what keeps headers and token refresh uniform.
    Inject<NetworkManager> networkManager;
    Inject<KeychainManager> keychainManager;

private:
    // Private and fixed at construction; derived classes reach it only through url(), so a service
    // keeps talking to the same base address for its whole life.
    QString m_baseURL;
};

// Covers suggestions, their groups and the configurable suggestion types. String parameters are
// passed by value throughout, because an implementation may suspend and still need them after the
// caller's arguments are gone.
class SuggestionNetworkService : public NetworkService {
public:
    // Cancelling ends the request's exchange with the backend.
    virtual QCoro::Task<SuggestionAPIResponse> analyzeText(QString text, QString suggestionGroupId, QString teamId,
                                                           QString suggestionTypeKey, QString applicationName,
                                                           CancellationToken cancel = {}) = 0;
    // Returns one page, chosen by offset and limit; a caller that wants everything has to advance
    // the offset itself. With a limit of 20 the third page starts at offset 40.
    virtual QCoro::Task<PaginatedResponse<SuggestionAPIResponse>>
    getSuggestions(QString suggestionGroupId, QString teamId, qint64 offset, qint64 limit) = 0;
    virtual QCoro::Task<PaginatedResponse<SuggestionAPIResponse>>
    getSuggestionsPage(QString suggestionGroupId, QString teamId, qint64 offset, qint64 limit) = 0;
    virtual QCoro::Task<SuggestionGroupAPIResponse> getSuggestionGroup(QString suggestionGroupId, QString teamId) = 0;
    virtual QCoro::Task<SuggestionTypeGroupAPIResponse> getSuggestionTypeGroup(QString suggestionTypeGroupId,
                                                                               QString teamId) = 0;
    // With enabledOnly false no filter is sent.
    virtual QCoro::Task<PaginatedResponse<SuggestionTypeAPIResponse>>
    getSuggestionTypes(QString suggestionTypeGroupId, qint64 offset, qint64 limit, bool enabledOnly) = 0;
    // Takes the type id alone, whereas changing, deleting or toggling a type also needs its group
    // id.
    virtual QCoro::Task<SuggestionTypeAPIResponse> getSuggestionType(QString suggestionTypeId) = 0;
    // The group is given inside the request object, not as a separate argument.
    virtual QCoro::Task<SuggestionTypeAPIResponse> createSuggestionType(CreateSuggestionTypeRequest request) = 0;
    // A partial change: members left unset in the request are not sent. The two ids are both
    // strings, group first, so swapping them compiles.
    virtual QCoro::Task<SuggestionTypeAPIResponse> updateSuggestionType(QString suggestionTypeGroupId,
                                                                        QString suggestionTypeId,
                                                                        UpdateSuggestionTypeRequest request) = 0;
    // Yields no value; completion without an error is the only sign of success.
    virtual QCoro::Task<> deleteSuggestionType(QString suggestionTypeGroupId, QString suggestionTypeId) = 0;
    // Sets the given state and does not invert the current one. The answer is the type as the
    // backend returns it.
    virtual QCoro::Task<SuggestionTypeAPIResponse> toggleSuggestionType(QString suggestionTypeGroupId,
                                                                        QString suggestionTypeId, bool enabled) = 0;
    // Acts on a whole group at once and reports a message and a count.
    virtual QCoro::Task<ResetSuggestionTypesResponse> resetSuggestionTypes(QString suggestionTypeGroupId) = 0;
};

// The base is inherited privately so that its send helpers and collaborators stay an
// implementation detail: code holding this class cannot call them or convert it to
// NetworkServiceBase.
class SuggestionNetworkServiceImpl final : public SuggestionNetworkService, private NetworkServiceBase {
public:
    // Both arguments have defaults, so the factories can build the service with none, while
    // another container or base URL can be passed in to redirect it. The defaults are evaluated
    // anew at each construction.
    explicit SuggestionNetworkServiceImpl(DependencyContainer &container = DependencyContainer::shared(),
                                          QString baseURL = config::apiBaseURL())
        : NetworkServiceBase(container, std::move(baseURL))
    {}

    QCoro::Task<SuggestionAPIResponse> analyzeText(QString text, QString suggestionGroupId, QString teamId,
                                                   QString suggestionTypeKey, QString applicationName,
                                                   CancellationToken cancel = {}) override;
    QCoro::Task<PaginatedResponse<SuggestionAPIResponse>> getSuggestions(QString suggestionGroupId, QString teamId,
                                                                         qint64 offset, qint64 limit) override;
    QCoro::Task<PaginatedResponse<SuggestionAPIResponse>> getSuggestionsPage(QString suggestionGroupId, QString teamId,
                                                                             qint64 offset, qint64 limit) override;
    QCoro::Task<SuggestionGroupAPIResponse> getSuggestionGroup(QString suggestionGroupId, QString teamId) override;
    QCoro::Task<SuggestionTypeGroupAPIResponse> getSuggestionTypeGroup(QString suggestionTypeGroupId,
                                                                       QString teamId) override;
    QCoro::Task<PaginatedResponse<SuggestionTypeAPIResponse>>
    getSuggestionTypes(QString suggestionTypeGroupId, qint64 offset, qint64 limit, bool enabledOnly) override;
    QCoro::Task<SuggestionTypeAPIResponse> getSuggestionType(QString suggestionTypeId) override;
    QCoro::Task<SuggestionTypeAPIResponse> createSuggestionType(CreateSuggestionTypeRequest request) override;
    QCoro::Task<SuggestionTypeAPIResponse> updateSuggestionType(QString suggestionTypeGroupId, QString suggestionTypeId,
                                                                UpdateSuggestionTypeRequest request) override;
    QCoro::Task<> deleteSuggestionType(QString suggestionTypeGroupId, QString suggestionTypeId) override;
    QCoro::Task<SuggestionTypeAPIResponse> toggleSuggestionType(QString suggestionTypeGroupId, QString suggestionTypeId,
                                                                bool enabled) override;
    QCoro::Task<ResetSuggestionTypesResponse> resetSuggestionTypes(QString suggestionTypeGroupId) override;

    // Route names hold no slashes; the operations add them. This one is used only for the
    // analysis, as "/suggestion/analyze/", while the other suggestion routes start at "/teams/".
    const QString suggestionPath = QStringLiteral("suggestion");
    // First segment of the suggestion type routes. As const members, these strings also make the
    // object non-assignable.
    const QString suggestionTypesPath = QStringLiteral("suggestion-types");

private:
    // Const and free of side effects: it only assembles the route, and the caller still has to put
    // url() around it.
    QString typePath(const QString &groupId, const QString &typeId) const;
};

// Works on the profile of whoever the request headers identify, which is why no operation takes a
// user id.
class ProfileNetworkService : public NetworkService {
public:
    virtual QCoro::Task<ProfileAPIResponse> getProfile() = 0;
    // Returns the profile from the answer, so the caller need not fetch it again to see the
    // result.
    virtual QCoro::Task<ProfileAPIResponse> acceptTerms() = 0;
};

class ProfileNetworkServiceImpl final : public ProfileNetworkService, private NetworkServiceBase {
public:
    explicit ProfileNetworkServiceImpl(DependencyContainer &container = DependencyContainer::shared(),
                                       QString baseURL = config::apiBaseURL())
        : NetworkServiceBase(container, std::move(baseURL))
    {}
    QCoro::Task<ProfileAPIResponse> getProfile() override;
    QCoro::Task<ProfileAPIResponse> acceptTerms() override;
    // Used by both operations, one with a trailing slash and one with "/accept_terms" after it.
    const QString path = QStringLiteral("profiles");
};

class OrganisationNetworkService : public NetworkService {
public:
    // Needs the parent tenant's id first, then the organisation's own. Both are strings, so the
    // compiler cannot catch a swap.
    virtual QCoro::Task<OrganisationAPIResponse> getOrganisation(QString tenantId, QString organisationId) = 0;
};

class OrganisationNetworkServiceImpl final : public OrganisationNetworkService, private NetworkServiceBase {
public:
    explicit OrganisationNetworkServiceImpl(DependencyContainer &container = DependencyContainer::shared(),
                                            QString baseURL = config::apiBaseURL())
        : NetworkServiceBase(container, std::move(baseURL))
    {}
    QCoro::Task<OrganisationAPIResponse> getOrganisation(QString tenantId, QString organisationId) override;
    // Second level of the route, placed between the tenant id and the organisation id.
    const QString path = QStringLiteral("organisations");
};

class SubscriptionNetworkService : public NetworkService {
public:
    // The parent here is the organisation; a tenant id is not needed at this level.
    virtual QCoro::Task<SubscriptionAPIResponse> getSubscription(QString organisationId, QString subscriptionId) = 0;
};

class SubscriptionNetworkServiceImpl final : public SubscriptionNetworkService, private NetworkServiceBase {
public:
    explicit SubscriptionNetworkServiceImpl(DependencyContainer &container = DependencyContainer::shared(),
                                            QString baseURL = config::apiBaseURL())
        : NetworkServiceBase(container, std::move(baseURL))
    {}
    QCoro::Task<SubscriptionAPIResponse> getSubscription(QString organisationId, QString subscriptionId) override;
    // Placed after the organisation id in the route, not at its start.
    const QString path = QStringLiteral("subscriptions");
};

class TeamNetworkService : public NetworkService {
public:
    // The parent is the subscription, so a caller walking down the hierarchy needs the ids in the
    // order tenant, organisation, subscription, team.
    virtual QCoro::Task<TeamAPIResponse> getTeam(QString subscriptionId, QString teamId) = 0;
};

class TeamNetworkServiceImpl final : public TeamNetworkService, private NetworkServiceBase {
public:
    explicit TeamNetworkServiceImpl(DependencyContainer &container = DependencyContainer::shared(),
                                    QString baseURL = config::apiBaseURL())
        : NetworkServiceBase(container, std::move(baseURL))
    {}
    QCoro::Task<TeamAPIResponse> getTeam(QString subscriptionId, QString teamId) override;
    // Used only for the lookup under a subscription; the suggestion routes that begin with
    // "/teams/" spell that part out themselves.
    const QString path = QStringLiteral("teams");
};

// Not a NetworkService; holds its collaborators directly.
class TenantNetworkService {
public:
    // Needed here separately because the class does not inherit the virtual destructor of
    // NetworkService.
    virtual ~TenantNetworkService() = default;
    virtual QCoro::Task<TenantAPIResponse> getTenant(QString tenantId) = 0;
};

class TenantNetworkServiceImpl final : public TenantNetworkService {
public:
    TenantNetworkServiceImpl(); // the shared HTTP client and keychain store
    // Lets the caller supply both collaborators, for example substitutes in a test, without going
    // through a container.
    TenantNetworkServiceImpl(std::shared_ptr<NetworkManager> networkManager,
                             std::shared_ptr<KeychainManager> keychainManager, QString baseURL = config::apiBaseURL());
    QCoro::Task<TenantAPIResponse> getTenant(QString tenantId) override;

private:
    // Fixed when the service is built: registering a different manager in the container later does
    // not affect an existing instance, unlike the services that use Inject.
    std::shared_ptr<NetworkManager> m_networkManager;
    std::shared_ptr<KeychainManager> m_keychainManager;
    QString m_baseURL;
};

// The HTTP client as the shared NetworkManager and a factory per network service (the tenant
// service included: its domain service resolves it through the container).
void registerNetworkServices(DependencyContainer &container);

} // namespace qw
