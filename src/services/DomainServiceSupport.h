#pragma once

#include "store/PersistenceManager.h"

#include <exception>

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

} // namespace qw
