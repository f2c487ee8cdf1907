#pragma once

#include "domain/ModelIdentifier.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <optional>

namespace qw {

// A test on one stored column. Only plain columns can be tested: encrypted texts are
// cipher text in the store and never match a plain value.
struct Condition {
    enum class Op { Equal, NotEqual, Less, LessOrEqual, Greater, GreaterOrEqual, IsNull, IsNotNull };
    QString column;
    Op op = Op::Equal;
    QVariant value;
};
using Predicate = QList<Condition>; // all must hold

struct SortKey {
    QString column;
    bool ascending = true;
};

struct FetchDescriptor {
    std::optional<Predicate> predicate; // none: every record
    QList<SortKey> sort;                // ties keep insertion order
    std::optional<int> limit;
    // Records skipped, in the sort order, before the first one returned: with `limit`, one
    // page. A page of an indexed order is an index walk.
    int offset = 0;
    // Only the records after this one in the sort order (the next page after the last row
    // shown, found through the index however far in it lies; `offset` counts from there).
    // Sort keys must be plain columns; a record that is not listed fails with missingModel.
    std::optional<PersistentIdentifier> after = std::nullopt;
};

} // namespace qw
