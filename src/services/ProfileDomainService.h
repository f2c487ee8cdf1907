#pragma once

#include "core/DependencyContainer.h"
#include "domain/Profile.h"

#include <QCoroTask>

#include <optional>

namespace qw {

class PersistenceManager;
class ProfileNetworkService;
class UserDomainService;

class ProfileDomainError : public Error {
public:
    enum class Kind { missingUserId };
    explicit ProfileDomainError(Kind kind) : Error(QStringLiteral("missingUserId")), m_kind(kind) {}
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// The signed-in user's profile: from the store, else from the backend (then stored).
class ProfileDomainService {
public:
    virtual ~ProfileDomainService() = default;
    virtual QCoro::Task<Profile> currentProfile() = 0;
    virtual QCoro::Task<Profile> fetchProfile(bool refresh) = 0;
    virtual QCoro::Task<Profile> acceptTerms() = 0;
};

class ProfileDomainServiceImpl final : public ProfileDomainService {
public:
    explicit ProfileDomainServiceImpl(DependencyContainer &container = DependencyContainer::shared());

    QCoro::Task<Profile> currentProfile() override;
    QCoro::Task<Profile> fetchProfile(bool refresh) override;
    QCoro::Task<Profile> acceptTerms() override;

private:
    QCoro::Task<Profile> fetchProfileFromServer();
    // The signed-in user's stored profile; none when the user record or the profile is not stored.
    QCoro::Task<std::optional<Profile>> storedProfile();

    Inject<PersistenceManager> persistenceManager;
    Inject<ProfileNetworkService> profileNetworkService;
    Inject<UserDomainService> userDomainService;
};

} // namespace qw
