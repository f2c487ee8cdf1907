/*
 * Declares an adapter that lets sign-in code store profiles, users and preferences without
 * depending on the persistence manager directly.
 */
#pragma once

#include "backend/AuthenticationManager.h"

#include <memory>

namespace qw {

// The forward declaration is enough for a shared_ptr member; the source file brings in the full
// type.
class PersistenceManager;

// The authentication manager's view of the local store, over the persistence manager.
class PersistenceAuthenticationStore final : public AuthenticationStore {
public:
    explicit PersistenceAuthenticationStore(std::shared_ptr<PersistenceManager> manager);

    QCoro::Task<> saveProfile(Profile profile) override;
    QCoro::Task<bool> hasUser(QString uuid) override;
    QCoro::Task<UserPreferences> createPreferences(UserPreferences preferences) override;
    // None when nothing is stored or when every stored record is already linked to a user.
    QCoro::Task<std::optional<UserPreferences>> unlinkedPreferences() override;
    QCoro::Task<> createUser(User user) override;
    QCoro::Task<> clearAll() override;

private:
    std::shared_ptr<PersistenceManager> m_manager;
};

} // namespace qw
