#pragma once

// The profile service in memory, for the tests and the gallery.
#include "backend/NetworkError.h"
#include "core/Error.h"
#include "services/ProfileDomainService.h"
#include "support/CallGate.h"

#include <chrono>
#include <optional>

namespace qw::test {

class FakeProfiles final : public ProfileDomainService {
public:
    FakeProfiles() = default;
    // Reads wait `delay` on `sleeper` (virtual time in the menu's tests).
    explicit FakeProfiles(Sleeper &sleeper) : m_sleeper(sleeper) {}

    // Reads (currentProfile, fetchProfile), counted: each waits at `gate` while it is held and
    // then `delay`; the read numbered `failAt` (1-based) fails as the backend's HTTP 500 and every
    // read fails with `failure` when it is set. Read n answers the profile "profile-1" with the
    // suggestion group "group-n", the team "team-n" and the template group `typeGroupId`.
    int reads = 0;
    CallGate gate;
    std::chrono::milliseconds delay{0};
    int failAt = 0;
    std::optional<QString> failure;
    QString typeGroupId = QStringLiteral("GROUP-1");

    // The terms' acceptance, counted: after `acceptDelay` it answers a profile that accepted the
    // terms on `acceptedTerms`'s date (none: not accepted); an empty outer optional fails it.
    std::optional<std::optional<QString>> acceptedTerms;
    int accepts = 0;
    std::chrono::milliseconds acceptDelay{0};

    QCoro::Task<Profile> currentProfile() override
    {
        const int n = ++reads;
        co_await gate.pass();
        if (delay.count() > 0)
            co_await m_sleeper.sleep(delay);
        if (n == failAt)
            throw NetworkError::httpError(500, QByteArray("{\"secret\":\"body\"}"));
        if (failure)
            throw Error(*failure);
        ProfileModel model;
        model.uuid = QStringLiteral("profile-1");
        model.defaultSuggestionGroupId = QStringLiteral("group-%1").arg(n);
        model.defaultTeamId = QStringLiteral("team-%1").arg(n);
        model.defaultSuggestionTypeGroupId = typeGroupId;
        co_return Profile(model);
    }
    QCoro::Task<Profile> fetchProfile(bool) override { co_return co_await currentProfile(); }
    QCoro::Task<Profile> acceptTerms() override
    {
        ++accepts;
        if (acceptDelay.count() > 0)
            co_await m_sleeper.sleep(acceptDelay);
        if (!acceptedTerms)
            throw Error(QStringLiteral("Request failed"));
        Profile p;
        p.model.acceptedTerms = *acceptedTerms;
        co_return p;
    }

private:
    Sleeper &m_sleeper = RealSleeper::shared();
};

} // namespace qw::test
