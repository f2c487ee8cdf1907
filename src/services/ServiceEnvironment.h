/*
 * Gives views their domain services, with a shared fallback for each one. A getter returns the
 * service set on this object, or else asks the matching key, which builds one instance per
 * implementation type and keeps it. The values are implementation types, not the abstract
 * interfaces, and the fallback is constructed directly instead of being resolved from the
 * container; only its own dependencies come from there.
 */
#pragma once

#include "ProfileDomainService.h"
#include "SuggestionDomainService.h"
#include "TenancyDomainServices.h"
#include "UserDomainService.h"
#include "UserPreferencesDomainService.h"

#include <memory>

namespace qw {

// The key of one domain service in the views' environment. Its default is one service of
// the implementation, made on the first read (over the process-wide container) and handed
// to every reader after.
template<class Impl>
struct DomainServiceKey {
    using Value = Impl;
    static std::shared_ptr<Impl> defaultValue()
    {
        // A static inside a template function exists once per Impl. The language guarantees a
        // single initialisation even when several threads read it first, and the instance then
        // lives until the program exits.
        static const std::shared_ptr<Impl> instance = std::make_shared<Impl>();
        return instance;
    }
};

using SuggestionDomainServiceKey = DomainServiceKey<SuggestionDomainServiceImpl>;
using UserDomainServiceKey = DomainServiceKey<UserDomainServiceImpl>;
using ProfileDomainServiceKey = DomainServiceKey<ProfileDomainServiceImpl>;
using UserPreferencesDomainServiceKey = DomainServiceKey<UserPreferencesDomainServiceImpl>;
using OrganisationDomainServiceKey = DomainServiceKey<OrganisationDomainServiceImpl>;
using SubscriptionDomainServiceKey = DomainServiceKey<SubscriptionDomainServiceImpl>;
using TeamDomainServiceKey = DomainServiceKey<TeamDomainServiceImpl>;
using TenantDomainServiceKey = DomainServiceKey<TenantDomainServiceImpl>;

// The domain services a view reads from its environment: what a parent set, else the
// key's shared default.
class ServiceEnvironmentValues {
public:
// Writes one getter and one setter per service. The member's name is pasted together from m_ and
// the getter's name, so the two must match. Setting a null pointer brings the shared default back.
#define QW_ENVIRONMENT_SERVICE(name, setter, Key)                                                                      \
    std::shared_ptr<Key::Value> name() const { return m_##name ? m_##name : Key::defaultValue(); }                     \
    void setter(std::shared_ptr<Key::Value> value) { m_##name = std::move(value); }

    // Expands to suggestionDomainService() and setSuggestionDomainService(), both working on
    // m_suggestionDomainService.
    QW_ENVIRONMENT_SERVICE(suggestionDomainService, setSuggestionDomainService, SuggestionDomainServiceKey)
    QW_ENVIRONMENT_SERVICE(userDomainService, setUserDomainService, UserDomainServiceKey)
    QW_ENVIRONMENT_SERVICE(profileDomainService, setProfileDomainService, ProfileDomainServiceKey)
    QW_ENVIRONMENT_SERVICE(userPreferencesDomainService, setUserPreferencesDomainService,
                           UserPreferencesDomainServiceKey)
    QW_ENVIRONMENT_SERVICE(organisationDomainService, setOrganisationDomainService, OrganisationDomainServiceKey)
    QW_ENVIRONMENT_SERVICE(subscriptionDomainService, setSubscriptionDomainService, SubscriptionDomainServiceKey)
    QW_ENVIRONMENT_SERVICE(teamDomainService, setTeamDomainService, TeamDomainServiceKey)
    QW_ENVIRONMENT_SERVICE(tenantDomainService, setTenantDomainService, TenantDomainServiceKey)
#undef QW_ENVIRONMENT_SERVICE

private:
    // These stay null until a setter is called, and null is what sends a getter to the default.
    // Copying the whole object copies the pointers, so both copies use the same services.
    std::shared_ptr<SuggestionDomainServiceImpl> m_suggestionDomainService;
    std::shared_ptr<UserDomainServiceImpl> m_userDomainService;
    std::shared_ptr<ProfileDomainServiceImpl> m_profileDomainService;
    std::shared_ptr<UserPreferencesDomainServiceImpl> m_userPreferencesDomainService;
    std::shared_ptr<OrganisationDomainServiceImpl> m_organisationDomainService;
    std::shared_ptr<SubscriptionDomainServiceImpl> m_subscriptionDomainService;
    std::shared_ptr<TeamDomainServiceImpl> m_teamDomainService;
    std::shared_ptr<TenantDomainServiceImpl> m_tenantDomainService;
};

} // namespace qw
