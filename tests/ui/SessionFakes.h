#pragma once

// The session's screens over the services in memory (tests/support).
#include "support/FakeAuthentication.h"
#include "support/FakeProfiles.h"
#include "support/FakeUsers.h"
#include "ui/env/ViewEnvironment.h"

namespace qw::test {

using namespace std::chrono_literals;

// The three fakes, handed to the screens as their environment.
struct FakeSessionServices {
    std::shared_ptr<FakeAuthentication> auth = std::make_shared<FakeAuthentication>();
    std::shared_ptr<FakeUsers> users = std::make_shared<FakeUsers>();
    std::shared_ptr<FakeProfiles> profiles = std::make_shared<FakeProfiles>();
    // Reads and the terms' acceptance take a few milliseconds, so flows can be seen while they run.
    FakeSessionServices()
    {
        users->user = testUser();
        users->delay = 2ms;
        profiles->acceptDelay = 2ms;
    }
    ViewEnvironment env() const
    {
        ViewEnvironment e;
        e.authentication = auth;
        e.users = users;
        e.profiles = profiles;
        return e;
    }
};

} // namespace qw::test
