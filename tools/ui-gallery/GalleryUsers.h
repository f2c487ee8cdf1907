/*
 * Answers the user service with one fixed user and no network or store: fetchUser ignores its flag
 * and awaits currentUser, and clearLocalData ends at once with nothing cleared.
 */
#pragma once

#include "services/UserDomainService.h"

namespace qw::gallery {

// The signed-in user every picture shows.
class GalleryUsers final : public UserDomainService {
public:
    QCoro::Task<User> currentUser() override
    {
        UserModel m;
        m.uuid = QStringLiteral("gallery|0001");
        m.firstName = QStringLiteral("Ada");
        m.lastName = QStringLiteral("Lovelace");
        m.email = QStringLiteral("ada@example.invalid");
        co_return User(m);
    }
    QCoro::Task<User> fetchUser(bool) override { co_return co_await currentUser(); }
    QCoro::Task<> clearLocalData() override { co_return; }
};

} // namespace qw::gallery
