#pragma once

#include "ProfileDomainService.h"
#include "store/PersistenceManager.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace qw {

// True for the store's "no stored record matches", the one failure the domain services turn
// into a fallback.
inline bool isMissingModel(const PersistenceManagerError &error)
{
    return error.kind() == PersistenceManagerError::Kind::missingModel;
}

// A stable upper-case uuid derived from `content`, for backend records that come without
// an id: the same record maps to the same uuid on every fetch, so it is stored once.
QString derivedUuid(const QByteArray &content);

// The stored value whose uuid is `uuid`, or none when nothing stored matches.
template<Domain T>
QCoro::Task<std::optional<T>> storedWithUuid(PersistenceManager &manager, QString uuid)
{
    // A named predicate: GCC 12 destroys a lambda temporary inside a co_await expression twice.
    const std::function<bool(const T &)> matches = [uuid](const T &v) { return v.model.uuid == uuid; };
    std::optional<T> found;
    try {
        found = co_await manager.fetchFirst<T>(matches);
    } catch (const PersistenceManagerError &lookupError) {
        if (!isMissingModel(lookupError))
            throw;
    }
    co_return found;
}

// One of the profile's default records (named by `defaultId`): the stored one unless
// `refresh`, else the one `fetchFromServer` brings, which is then stored. Holds the two
// services itself: injected ones are resolved afresh on every access.
template<Domain T>
QCoro::Task<T> profileDefault(std::shared_ptr<PersistenceManager> manager,
                              std::shared_ptr<ProfileDomainService> profiles, QString ProfileModel::*defaultId,
                              bool refresh, std::function<QCoro::Task<T>()> fetchFromServer)
{
    if (!refresh) {
        const Profile profile = co_await profiles->currentProfile();
        const std::optional<T> stored = co_await storedWithUuid<T>(*manager, profile.model.*defaultId);
        if (stored)
            co_return *stored;
    }
    const T fetched = co_await fetchFromServer();
    const T saved = co_await manager->save(fetched);
    co_return saved;
}

} // namespace qw
