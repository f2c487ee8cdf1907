#pragma once

// The user service in memory, for the tests and the gallery.
#include "core/Keychain.h"
#include "services/UserDomainService.h"

#include <QCoroTimer>
#include <QTimer>

#include <chrono>
#include <optional>

namespace qw::test {

// The signed-in user of the session's tests and the gallery.
inline User testUser(const QString &uuid = QStringLiteral("dev|0001"))
{
    UserModel m;
    m.uuid = uuid;
    m.email = QStringLiteral("ada@example.invalid");
    m.firstName = QStringLiteral("Ada");
    m.lastName = QStringLiteral("Lovelace");
    return User(m);
}

class FakeUsers final : public UserDomainService {
public:
    std::optional<User> user; // none: not signed in (the keychain holds no user)
    int reads = 0;
    // How long a read takes on the event loop (0: its next turn, as a store read); none: at once.
    std::optional<std::chrono::milliseconds> delay;

    QCoro::Task<User> currentUser() override
    {
        ++reads;
        if (delay) {
            QTimer turn;
            turn.setSingleShot(true);
            turn.start(*delay);
            co_await turn;
        }
        if (!user)
            throw KeychainError(KeychainError::Kind::itemNotFound);
        co_return User(*user); // a copy: QCoro's Task moves a co_returned lvalue
    }
    QCoro::Task<User> fetchUser(bool) override { co_return co_await currentUser(); }
    QCoro::Task<> clearLocalData() override { co_return; }
};

} // namespace qw::test
