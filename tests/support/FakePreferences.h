#pragma once

// The user's preferences in memory, for the tests.
#include "core/Error.h"
#include "services/UserPreferencesDomainService.h"

#include <QStringList>

namespace qw::test {

// Loads, counted, answer preferences enabling "SIMPLIFY", or fail while `fail` is set.
class FakePreferences final : public UserPreferencesDomainService {
public:
    bool fail = false;
    int loads = 0;
    QCoro::Task<UserPreferences> currentPreferences() override
    {
        ++loads;
        if (fail)
            throw Error(QStringLiteral("the preferences could not be read"));
        co_return UserPreferences(
            UserPreferencesModel{QStringLiteral("prefs-1"), QStringList{QStringLiteral("SIMPLIFY")}});
    }
    QCoro::Task<UserPreferences> createPreferences() override
    {
        throw Error(QStringLiteral("no test creates preferences"));
    }
};

} // namespace qw::test
