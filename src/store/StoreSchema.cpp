/*
 * Supplies the fixed description of the store: which classes it keeps, which of them are local
 * only, its two version numbers, the sort orders and the names derived from them. The lists are
 * function statics, built on first call and then shared, so other code holds pointers into the
 * schemas' own tables and compares or walks them freely. The order functions feed indexedOrders,
 * which ties an order to its table.
 */
#include "StoreSchema.h"

#include "domain/Profile.h"
#include "domain/Suggestion.h"
#include "domain/SuggestionGroup.h"
#include "domain/SuggestionType.h"
#include "domain/Team.h"
#include "domain/Tenant.h"
#include "domain/UserPreferences.h"

namespace qw {

const QList<const TableDef *> &containerModels()
{
    static const QList<const TableDef *> models = {
        &SuggestionTypePersistentModel::schema().table(),  &SuggestionGroupPersistentModel::schema().table(),
        &SuggestionPersistentModel::schema().table(),      &OrganisationPersistentModel::schema().table(),
        &SubscriptionPersistentModel::schema().table(),    &TeamPersistentModel::schema().table(),
        &TenantPersistentModel::schema().table(),          &UserPersistentModel::schema().table(),
        &UserPreferencesPersistentModel::schema().table(), &ProfilePersistentModel::schema().table(),
    };
    return models;
}

const QList<const TableDef *> &localOnlyModels()
{
    static const QList<const TableDef *> models = {&UserPreferencesPersistentModel::schema().table()};
    return models;
}

SchemaVersion containerSchemaVersion() { return {1, 0, 0}; }

SchemaVersion ChannelsSchemaV1::versionIdentifier() { return {2, 0, 0}; }

QList<SortKey> suggestionTypeOrder() { return {SortKey{QStringLiteral("sortOrder"), true}}; }

QList<SortKey> suggestionHistoryOrder() { return {SortKey{QStringLiteral("createdAt"), false}}; }

QList<SortKey> suggestionStoredOrder() { return {}; }

// The name spells out table, keys and directions, so a changed order gets a new index name. A
// table T sorted by createdAt descending gives T_order_createdAt_desc; further keys are appended
// in sort order.
QString IndexedOrder::indexName() const
{
    QString name = table->name + QStringLiteral("_order");
    for (const SortKey &k : sort)
        name += QLatin1Char('_') + k.column + (k.ascending ? QStringLiteral("_asc") : QStringLiteral("_desc"));
    return name;
}

const QList<IndexedOrder> &indexedOrders()
{
    // suggestionStoredOrder has no entry because it has no keys to index.
    static const QList<IndexedOrder> orders = {
        {&SuggestionTypePersistentModel::schema().table(), suggestionTypeOrder()},
        {&SuggestionPersistentModel::schema().table(), suggestionHistoryOrder()},
    };
    return orders;
}

QString linkTableName(const TableDef &parent, const LinkDef &link)
{
    // A parent table A with a link b gives A_b. Reads and writes of links must build the name here
    // to reach the same table.
    return parent.name + QLatin1Char('_') + link.name;
}

} // namespace qw
