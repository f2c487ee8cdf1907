/*
 * Turns typed calls for suggestions, profiles and tenancy into HTTP requests and decodes the
 * answers into typed results. An operation builds a route from fixed text and encoded ids, hands
 * it to send or sendJSON, which add the keychain's headers and go through sendWithTokenRefresh,
 * and then passes the bytes to decodeResponseContent. The tenant service follows the same steps
 * with collaborators of its own. registerNetworkServices makes the services available through the
 * container and has to run before they are resolved from it.
 */
#include "NetworkServices.h"

#include "backend/UserNetworkService.h"

namespace qw {

// Encodes the UTF-8 bytes of the id and leaves letters, digits and "-", ".", "_", "~" as they are:
// "a/b?" becomes "a%2Fb%3F". The result is pure ASCII, so the Latin-1 conversion loses nothing. An
// already encoded id would be encoded again, "%2F" turning into "%252F", so callers pass raw ids.
// An empty id gives an empty segment.
QString pathSegment(const QString &id) { return QString::fromLatin1(QUrl::toPercentEncoding(id)); }

// Sends a request without a body, whatever the method; the POST and PATCH operations that carry no
// JSON come through here too. Parameters are taken by value because a coroutine keeps its own
// copies across a suspension, whereas a reference to a caller's temporary could dangle.
QCoro::Task<QByteArray> NetworkServiceBase::send(QString url, HTTPMethod method, std::optional<QueryMap> query)
{
    const HeaderMap headers = keychainManager->requestHeaders();
    const HttpRequest request = RequestBuilder().buildRequest(url, method, query, std::nullopt, true, headers);
    co_return co_await networkManager->sendWithTokenRefresh(request);
}

// Counterpart of send for requests with a JSON body. The body arrives already serialised, so the
// member order chosen by the request type's toJson is kept.
QCoro::Task<QByteArray> NetworkServiceBase::sendJSON(QString url, HTTPMethod method, QByteArray body,
                                                     CancellationToken cancel)
{
    const HeaderMap headers = keychainManager->requestHeaders();
    HttpRequest request = RequestBuilder().buildJSONRequest(url, method, body, std::nullopt, headers);
    // The token has to be attached before the request is handed over, since the request is what
    // carries it to the network manager. Callers that pass none get a default token.
    request.setCancellation(std::move(cancel));
    co_return co_await networkManager->sendWithTokenRefresh(request);
}

// Suggestions

QCoro::Task<SuggestionAPIResponse> SuggestionNetworkServiceImpl::analyzeText(QString text, QString suggestionGroupId,
                                                                             QString teamId, QString suggestionTypeKey,
                                                                             QString applicationName,
                                                                             CancellationToken cancel)
{
    // The aggregate is filled by position, in the field order of SuggestionRequest: text, group,
    // type, team, application. That differs from the parameter order, where the team comes before
    // the type. All five are strings, so a swapped pair would still compile and send the wrong
    // ids.
    const SuggestionRequest body{text, suggestionGroupId, suggestionTypeKey, teamId, applicationName};
    const QByteArray data = co_await sendJSON(url(QLatin1Char('/') + suggestionPath + QStringLiteral("/analyze/")),
                                              HTTPMethod::POST, body.toJson(), std::move(cancel));
    co_return decodeResponseContent<SuggestionAPIResponse>(data);
}

// Forwards to getSuggestionsPage unchanged, so both return the same single page; it does not loop
// over further pages.
QCoro::Task<PaginatedResponse<SuggestionAPIResponse>>
SuggestionNetworkServiceImpl::getSuggestions(QString suggestionGroupId, QString teamId, qint64 offset, qint64 limit)
{
    co_return co_await getSuggestionsPage(suggestionGroupId, teamId, offset, limit);
}

QCoro::Task<PaginatedResponse<SuggestionAPIResponse>>
SuggestionNetworkServiceImpl::getSuggestionsPage(QString suggestionGroupId, QString teamId, qint64 offset, qint64 limit)
{
    // For team "t1" and group "g1" the route is "/teams/t1/suggestion_group/g1/suggestions";
    // without the last part it is the route getSuggestionGroup uses.
    const QString path = QStringLiteral("/teams/") + pathSegment(teamId) + QStringLiteral("/suggestion_group/") +
                         pathSegment(suggestionGroupId) + QStringLiteral("/suggestions");
    // Both values are sent as given, with no clamping, so a negative or zero value reaches the
    // backend as it stands.
    const QueryMap query{{QStringLiteral("offset"), QString::number(offset)},
                         {QStringLiteral("limit"), QString::number(limit)}};
    const QByteArray data = co_await send(url(path), HTTPMethod::GET, query);
    // The page type is decoded through an explicit parser, unlike the single-object answers, which
    // name only their type.
    co_return decodeResponseContent<PaginatedResponse<SuggestionAPIResponse>>(
        data, [](const QJsonValue &v) { return PaginatedResponse<SuggestionAPIResponse>::fromJson(v); });
}

QCoro::Task<SuggestionGroupAPIResponse> SuggestionNetworkServiceImpl::getSuggestionGroup(QString suggestionGroupId,
                                                                                         QString teamId)
{
    const QString path = QStringLiteral("/teams/") + pathSegment(teamId) + QStringLiteral("/suggestion_group/") +
                         pathSegment(suggestionGroupId);
    const QByteArray data = co_await send(url(path), HTTPMethod::GET);
    co_return decodeResponseContent<SuggestionGroupAPIResponse>(data);
}

QCoro::Task<SuggestionTypeGroupAPIResponse>
SuggestionNetworkServiceImpl::getSuggestionTypeGroup(QString suggestionTypeGroupId, QString teamId)
{
    // Differs from the suggestion group route only in the "suggestion_type_group" part; the two
    // kinds of group id are not interchangeable.
    const QString path = QStringLiteral("/teams/") + pathSegment(teamId) + QStringLiteral("/suggestion_type_group/") +
                         pathSegment(suggestionTypeGroupId);
    const QByteArray data = co_await send(url(path), HTTPMethod::GET);
    co_return decodeResponseContent<SuggestionTypeGroupAPIResponse>(data);
}

// Suggestion types

QString SuggestionNetworkServiceImpl::typePath(const QString &groupId, const QString &typeId) const
{
    // Common stem of the operations that address a type within its group: group "g1" and type "t1"
    // give "/suggestion-types/g1/suggestion-type-id/t1". Both ids are encoded here, so callers
    // must pass them raw. Update and delete use the stem as it is, and toggle appends "/toggle".
    return QLatin1Char('/') + suggestionTypesPath + QLatin1Char('/') + pathSegment(groupId) +
           QStringLiteral("/suggestion-type-id/") + pathSegment(typeId);
}

QCoro::Task<PaginatedResponse<SuggestionTypeAPIResponse>>
SuggestionNetworkServiceImpl::getSuggestionTypes(QString suggestionTypeGroupId, qint64 offset, qint64 limit,
                                                 bool enabledOnly)
{
    // Not const, unlike the other query maps, because the filter below may add a third entry.
    QueryMap query{{QStringLiteral("offset"), QString::number(offset)},
                   {QStringLiteral("limit"), QString::number(limit)}};
    // When the filter is off the key is left out altogether instead of being sent as "false",
    // which leaves the unfiltered case to the backend's default.
    if (enabledOnly)
        query.insert(QStringLiteral("enabled_only"), QStringLiteral("true"));
    const QString path = QLatin1Char('/') + suggestionTypesPath + QLatin1Char('/') + pathSegment(suggestionTypeGroupId);
    const QByteArray data = co_await send(url(path), HTTPMethod::GET, query);
    co_return decodeResponseContent<PaginatedResponse<SuggestionTypeAPIResponse>>(
        data, [](const QJsonValue &v) { return PaginatedResponse<SuggestionTypeAPIResponse>::fromJson(v); });
}

QCoro::Task<SuggestionTypeAPIResponse> SuggestionNetworkServiceImpl::getSuggestionType(QString suggestionTypeId)
{
    const QString path = QLatin1Char('/') + suggestionTypesPath + QLatin1Char('/') + pathSegment(suggestionTypeId);
    const QByteArray data = co_await send(url(path), HTTPMethod::GET);
    co_return decodeResponseContent<SuggestionTypeAPIResponse>(data);
}

QCoro::Task<SuggestionTypeAPIResponse>
SuggestionNetworkServiceImpl::createSuggestionType(CreateSuggestionTypeRequest request)
{
    // Creation posts to the collection, with a trailing slash and no group in the route; the group
    // id travels in the body as "suggestion_type_group_id".
    const QString path = QLatin1Char('/') + suggestionTypesPath + QLatin1Char('/');
    const QByteArray data = co_await sendJSON(url(path), HTTPMethod::POST, request.toJson());
    co_return decodeResponseContent<SuggestionTypeAPIResponse>(data);
}

QCoro::Task<SuggestionTypeAPIResponse>
SuggestionNetworkServiceImpl::updateSuggestionType(QString suggestionTypeGroupId, QString suggestionTypeId,
                                                   UpdateSuggestionTypeRequest request)
{
    // Only members set in the request are written, so a PUT with nothing set still sends the body
    // "{}".
    const QByteArray data =
        co_await sendJSON(url(typePath(suggestionTypeGroupId, suggestionTypeId)), HTTPMethod::PUT, request.toJson());
    co_return decodeResponseContent<SuggestionTypeAPIResponse>(data);
}

QCoro::Task<> SuggestionNetworkServiceImpl::deleteSuggestionType(QString suggestionTypeGroupId,
                                                                 QString suggestionTypeId)
{
    // Any 2xx is a success; the body is not read.
    co_await send(url(typePath(suggestionTypeGroupId, suggestionTypeId)), HTTPMethod::DELETE);
}

QCoro::Task<SuggestionTypeAPIResponse> SuggestionNetworkServiceImpl::toggleSuggestionType(QString suggestionTypeGroupId,
                                                                                          QString suggestionTypeId,
                                                                                          bool enabled)
{
    // The wanted state is sent explicitly in the query, true or false, so repeating a call asks
    // for the same state and does not flip it back.
    const QueryMap query{{QStringLiteral("is_enabled"), enabled ? QStringLiteral("true") : QStringLiteral("false")}};
    const QByteArray data = co_await send(
        url(typePath(suggestionTypeGroupId, suggestionTypeId) + QStringLiteral("/toggle")), HTTPMethod::PATCH, query);
    co_return decodeResponseContent<SuggestionTypeAPIResponse>(data);
}

QCoro::Task<ResetSuggestionTypesResponse>
SuggestionNetworkServiceImpl::resetSuggestionTypes(QString suggestionTypeGroupId)
{
    const QString path = QLatin1Char('/') + suggestionTypesPath + QLatin1Char('/') +
                         pathSegment(suggestionTypeGroupId) + QStringLiteral("/reset");
    // A POST with neither body nor query; the group in the route is the whole input. The answer
    // holds a message and a count, not the types themselves, so a caller that shows them has to
    // fetch them again.
    const QByteArray data = co_await send(url(path), HTTPMethod::POST);
    co_return decodeResponseContent<ResetSuggestionTypesResponse>(data);
}

// Profiles

QCoro::Task<ProfileAPIResponse> ProfileNetworkServiceImpl::getProfile()
{
    // Neither profile operation takes an id: the request differs between users only through the
    // headers from the keychain. This route ends in a slash, "/profiles/", while the one for
    // accepting terms does not.
    const QByteArray data = co_await send(url(QLatin1Char('/') + path + QLatin1Char('/')), HTTPMethod::GET);
    co_return decodeResponseContent<ProfileAPIResponse>(data);
}

QCoro::Task<ProfileAPIResponse> ProfileNetworkServiceImpl::acceptTerms()
{
    const QByteArray data =
        co_await send(url(QLatin1Char('/') + path + QStringLiteral("/accept_terms")), HTTPMethod::POST);
    co_return decodeResponseContent<ProfileAPIResponse>(data);
}

// Tenancy

QCoro::Task<OrganisationAPIResponse> OrganisationNetworkServiceImpl::getOrganisation(QString tenantId,
                                                                                     QString organisationId)
{
    // Each tenancy lookup needs the id of the parent level as well as its own: tenant "t1" and
    // organisation "o1" give "/tenants/t1/organisations/o1".
    const QString p = QStringLiteral("/tenants/") + pathSegment(tenantId) + QLatin1Char('/') + path + QLatin1Char('/') +
                      pathSegment(organisationId);
    const QByteArray data = co_await send(url(p), HTTPMethod::GET);
    co_return decodeResponseContent<OrganisationAPIResponse>(data);
}

QCoro::Task<SubscriptionAPIResponse> SubscriptionNetworkServiceImpl::getSubscription(QString organisationId,
                                                                                     QString subscriptionId)
{
    // Same pattern one level down: "/organisations/o1/subscriptions/s1".
    const QString p = QStringLiteral("/organisations/") + pathSegment(organisationId) + QLatin1Char('/') + path +
                      QLatin1Char('/') + pathSegment(subscriptionId);
    const QByteArray data = co_await send(url(p), HTTPMethod::GET);
    co_return decodeResponseContent<SubscriptionAPIResponse>(data);
}

QCoro::Task<TeamAPIResponse> TeamNetworkServiceImpl::getTeam(QString subscriptionId, QString teamId)
{
    // The lowest level, addressed through its subscription: "/subscriptions/s1/teams/m1".
    const QString p = QStringLiteral("/subscriptions/") + pathSegment(subscriptionId) + QLatin1Char('/') + path +
                      QLatin1Char('/') + pathSegment(teamId);
    const QByteArray data = co_await send(url(p), HTTPMethod::GET);
    co_return decodeResponseContent<TeamAPIResponse>(data);
}

// Delegates to the other constructor, which also supplies the default base URL, so both ways of
// building the service share one initialisation.
TenantNetworkServiceImpl::TenantNetworkServiceImpl()
    : TenantNetworkServiceImpl(NetworkManagerImpl::shared(), KeychainManagerImpl::shared())
{}

// Takes shared ownership of both collaborators. They must not be null, because getTenant
// dereferences them without a check.
TenantNetworkServiceImpl::TenantNetworkServiceImpl(std::shared_ptr<NetworkManager> networkManager,
                                                   std::shared_ptr<KeychainManager> keychainManager, QString baseURL)
    : m_networkManager(std::move(networkManager)), m_keychainManager(std::move(keychainManager)),
      m_baseURL(std::move(baseURL))
{}

// Repeats by hand what NetworkServiceBase::send does, since this class does not derive from it. A
// change to how send builds or dispatches requests has to be made here as well.
QCoro::Task<TenantAPIResponse> TenantNetworkServiceImpl::getTenant(QString tenantId)
{
    // Read on each call and not cached, so a request carries the headers the keychain gives at
    // that moment.
    const HeaderMap headers = m_keychainManager->requestHeaders();
    const HttpRequest request =
        RequestBuilder().buildRequest(m_baseURL + QStringLiteral("/tenants/") + pathSegment(tenantId), HTTPMethod::GET,
                                      std::nullopt, std::nullopt, true, headers);
    const QByteArray data = co_await m_networkManager->sendWithTokenRefresh(request);
    co_return decodeResponseContent<TenantAPIResponse>(data);
}

void registerNetworkServices(DependencyContainer &container)
{
    // The same instance the tenant service's default constructor picks up, so both routes to the
    // network manager end at one object. The keychain manager is not registered here, yet the
    // services resolve it on use, so it must be in the container by then.
    container.registerSingleton<NetworkManager>(NetworkManagerImpl::shared());
    // The lambdas run when a service is requested, not at registration. Each one builds with
    // default arguments, so the injected collaborators come from DependencyContainer::shared() and
    // the base URL from config::apiBaseURL().
    container.registerFactory<SuggestionNetworkService>(
        [] { return std::make_shared<SuggestionNetworkServiceImpl>(); });
    container.registerFactory<ProfileNetworkService>([] { return std::make_shared<ProfileNetworkServiceImpl>(); });
    container.registerFactory<OrganisationNetworkService>(
        [] { return std::make_shared<OrganisationNetworkServiceImpl>(); });
    container.registerFactory<SubscriptionNetworkService>(
        [] { return std::make_shared<SubscriptionNetworkServiceImpl>(); });
    container.registerFactory<TeamNetworkService>([] { return std::make_shared<TeamNetworkServiceImpl>(); });
    container.registerFactory<UserNetworkService>([] { return std::make_shared<UserNetworkServiceImpl>(); });
    // Built by its default constructor, which takes the shared instances directly and does not
    // look anything up in the container.
    container.registerFactory<TenantNetworkService>([] { return std::make_shared<TenantNetworkServiceImpl>(); });
}

} // namespace qw
