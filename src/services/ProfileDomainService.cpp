/*
 * Finds the signed-in user's profile by following the current user's profileId to the stored
 * record, and asks the backend when that trail ends or a refresh is wanted. Whatever the backend
 * sends is saved first, and the saved value is returned.
 */
#include "ProfileDomainService.h"

#include "DomainServiceSupport.h"
#include "UserDomainService.h"
#include "backend/api/NetworkServices.h"

namespace qw {

ProfileDomainServiceImpl::ProfileDomainServiceImpl(DependencyContainer &container)
    : persistenceManager(container), profileNetworkService(container), userDomainService(container)
{}

QCoro::Task<Profile> ProfileDomainServiceImpl::currentProfile() { return fetchProfile(false); }

QCoro::Task<Profile> ProfileDomainServiceImpl::fetchProfileFromServer()
{
    const ProfileAPIResponse answer = co_await profileNetworkService->getProfile();
    const Profile fetched = answer.toDomain();
    const Profile saved = co_await persistenceManager->save(fetched);
    co_return saved;
}

QCoro::Task<std::optional<Profile>> ProfileDomainServiceImpl::storedProfile()
{
    std::optional<QString> profileId;
    try {
        const User user = co_await userDomainService->currentUser();
        profileId = user.model.profileId;
    } catch (const PersistenceManagerError &userError) {
        // Only a missing record counts as "not stored" and leads on to the backend; any other
        // store failure goes to the caller.
        if (!isMissingModel(userError))
            throw;
    }
    std::optional<Profile> stored;
    if (profileId)
        stored = co_await storedWithUuid<Profile>(*persistenceManager.get(), *profileId);
    co_return stored;
}

QCoro::Task<Profile> ProfileDomainServiceImpl::fetchProfile(bool refresh)
{
    if (!refresh) {
        const std::optional<Profile> stored = co_await storedProfile();
        if (stored)
            co_return *stored;
    }
    const Profile fetched = co_await fetchProfileFromServer();
    co_return fetched;
}

QCoro::Task<Profile> ProfileDomainServiceImpl::acceptTerms()
{
    // The backend is asked first, so a refused or failed request leaves the local terms fields
    // unchanged.
    const ProfileAPIResponse answer = co_await profileNetworkService->acceptTerms();
    const Profile accepted = answer.toDomain();
    // Only the two terms fields are copied onto the local profile, so its other fields keep their
    // local values.
    Profile local = co_await currentProfile();
    local.model.acceptedTerms = accepted.model.acceptedTerms;
    local.model.acceptedTermsDate = accepted.model.acceptedTermsDate;
    const Profile saved = co_await persistenceManager->save(local);
    co_return saved;
}

} // namespace qw
