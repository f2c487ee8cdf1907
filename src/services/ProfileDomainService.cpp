#include "ProfileDomainService.h"

#include "DomainServiceSupport.h"
#include "UserDomainService.h"
#include "backend/api/NetworkServices.h"

namespace qw {

ProfileDomainServiceImpl::ProfileDomainServiceImpl(DependencyContainer &container)
    : persistenceManager(container), profileNetworkService(container), userDomainService(container)
{
}

QCoro::Task<Profile> ProfileDomainServiceImpl::currentProfile()
{
    return fetchProfile(false);
}

QCoro::Task<Profile> ProfileDomainServiceImpl::fetchProfileFromServer()
{
    const ProfileAPIResponse answer = co_await profileNetworkService->getProfile();
    co_return co_await persistenceManager->save(answer.toDomain());
}

QCoro::Task<Profile> ProfileDomainServiceImpl::fetchProfile(bool refresh)
{
    if (refresh)
        co_return co_await fetchProfileFromServer();

    std::optional<User> user;
    try {
        user = co_await userDomainService->currentUser();
    } catch (const PersistenceManagerError &e) {
        if (!isMissingModel(e))
            throw;
    }
    if (!user)
        co_return co_await fetchProfileFromServer();

    const std::optional<QString> profileId = user->model.profileId;
    std::optional<Profile> stored;
    try {
        stored = co_await persistenceManager->fetchFirst<Profile>(
            [profileId](const Profile &p) { return profileId && p.model.uuid == *profileId; });
    } catch (const PersistenceManagerError &e) {
        if (!isMissingModel(e))
            throw;
    }
    if (stored)
        co_return *stored;
    co_return co_await fetchProfileFromServer();
}

QCoro::Task<Profile> ProfileDomainServiceImpl::acceptTerms()
{
    const Profile accepted = (co_await profileNetworkService->acceptTerms()).toDomain();
    Profile local = co_await currentProfile();
    local.model.acceptedTerms = accepted.model.acceptedTerms;
    local.model.acceptedTermsDate = accepted.model.acceptedTermsDate;
    // A profile that was only just inserted comes back without its store identifier; an
    // update by identifier would then fail although the record is there, so it is written
    // by uuid instead.
    if (local.identifier)
        co_await persistenceManager->update(local);
    else
        local = co_await persistenceManager->save(local);
    co_return local;
}

} // namespace qw
