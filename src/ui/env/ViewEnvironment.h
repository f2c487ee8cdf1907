#pragma once

#include "services/ServiceEnvironment.h"

#include <memory>

namespace qw {

class AccessibilityMonitor;
class AuthenticationManager;
class DesktopShortcut;
class PersistenceManager;
class Sleeper;

// What the view tree hands down to every page and view: the monitor, the clock and the domain
// services, all of layers below the views. Pages take what they need from here; tests fill it
// with fakes. The state models of the windows above are handed down by the layers that own them
// (SessionEnvironment, DashboardEnvironment).
struct ViewEnvironment {
    AccessibilityMonitor *monitor = nullptr;
    Sleeper *sleeper = nullptr;
    // The store the views' live queries read; none: the process-wide one.
    PersistenceManager *persistence = nullptr;
    // The desktop's own shortcut for the menu, offered where no portal takes one; none elsewhere.
    std::shared_ptr<DesktopShortcut> menuShortcut;

    std::shared_ptr<AuthenticationManager> authentication;
    std::shared_ptr<SuggestionDomainService> suggestions;
    std::shared_ptr<UserDomainService> users;
    std::shared_ptr<ProfileDomainService> profiles;
    std::shared_ptr<UserPreferencesDomainService> userPreferences;
    std::shared_ptr<OrganisationDomainService> organisations;
    std::shared_ptr<SubscriptionDomainService> subscriptions;
    std::shared_ptr<TeamDomainService> teams;
    std::shared_ptr<TenantDomainService> tenants;

    // The domain services of the process (the environment keys' shared defaults); the monitor
    // and the authentication manager are the owner's to set.
    static ViewEnvironment withDefaultServices()
    {
        ServiceEnvironmentValues values;
        ViewEnvironment env;
        env.suggestions = values.suggestionDomainService();
        env.users = values.userDomainService();
        env.profiles = values.profileDomainService();
        env.userPreferences = values.userPreferencesDomainService();
        env.organisations = values.organisationDomainService();
        env.subscriptions = values.subscriptionDomainService();
        env.teams = values.teamDomainService();
        env.tenants = values.tenantDomainService();
        return env;
    }
};

} // namespace qw
