#include "Tenant.h"

#include "Json.h"

namespace qw {

const RowSchema<TenantPersistentModel> &TenantPersistentModel::schema()
{
    using S = RowSchema<TenantPersistentModel>;
    using P = TenantPersistentModel;
    // Built once, on the first call, and shared afterwards. A column marked Encrypted here is one
    // that toPersistentModel passes through encryptedText, so change both together. pk and ik are
    // Kept because toPersistentModel leaves them unset, and an update from such a fresh row must
    // not wipe the stored ones.
    static const S s(QStringLiteral("TenantPersistentModel"),
                     {
                         S::column("uuid", &P::uuid, Storage::Encrypted),
                         S::column("pk", &P::pk, Storage::Plain, OnUpdate::Kept),
                         S::column("ik", &P::ik, Storage::Plain, OnUpdate::Kept),
                         S::column("name", &P::name, Storage::Encrypted),
                         S::column("details", &P::details, Storage::Encrypted),
                         S::column("customerId", &P::customerId, Storage::Encrypted),
                         S::column("createdAt", &P::createdAt, Storage::Plain),
                         S::column("modifiedAt", &P::modifiedAt, Storage::Plain),
                     },
                     {S::toMany("organisations", &P::organisations)});
    return s;
}

TenantPersistentModel Tenant::toPersistentModel() const
{
    PersistentModel p;
    p.uuid = encryptedText(model.uuid);
    p.name = encryptedText(model.name);
    // The model's description is stored under the name details; fromPersistentModel maps it back.
    p.details = encryptedText(model.description);
    p.customerId = encryptedText(model.customerId);
    // The row holds a plain vector, so it cannot record whether the list was absent or merely
    // empty.
    p.organisations = persistentModelsOf(model.organisations);
    p.createdAt = model.createdAt;
    p.modifiedAt = model.modifiedAt;
    return p;
}

Tenant Tenant::fromPersistentModel(const PersistentModel &p)
{
    // Model is filled by position, in the order its fields are declared. Several neighbours share
    // a type, so a swapped pair would still compile.
    return Tenant(Model{decryptedText(p.uuid), decryptedText(p.name), decryptedText(p.details),
                        decryptedText(p.customerId), valuesOf<Organisation>(p.organisations), p.createdAt,
                        p.modifiedAt},
                  identifierOf(p.persistentIdentifier));
}

// Keeps the uuid, name, dates and identifier, and leaves the description, customer id and
// organisations absent.
Tenant Tenant::trimmedCopy() const
{
    return Tenant(
        Model{model.uuid, model.name, std::nullopt, std::nullopt, std::nullopt, model.createdAt, model.modifiedAt},
        identifier);
}

TenantAPIResponse TenantAPIResponse::fromJson(const QJsonObject &o)
{
    TenantAPIResponse r;
    r.id = json::requireString(o, QStringLiteral("id"));
    r.name = json::requireString(o, QStringLiteral("name"));
    r.description = json::optionalString(o, QStringLiteral("description"));
    r.customerId = json::optionalString(o, QStringLiteral("customer_id"));
    r.createdAt = json::requireString(o, QStringLiteral("created_at"));
    r.updatedAt = json::requireString(o, QStringLiteral("updated_at"));
    return r;
}

// Unwraps the value first, so both overloads share one set of key rules.
TenantAPIResponse TenantAPIResponse::fromJson(const QJsonValue &value) { return fromJson(json::requireObject(value)); }

QJsonObject TenantAPIResponse::toJson() const
{
    QJsonObject o{{"id", id}, {"name", name}, {"created_at", createdAt}, {"updated_at", updatedAt}};
    if (description)
        o.insert(QStringLiteral("description"), *description);
    if (customerId)
        o.insert(QStringLiteral("customer_id"), *customerId);
    return o;
}

Tenant TenantAPIResponse::toDomain() const
{
    const QDateTime created = parseIsoSecondsOrNow(createdAt);
    const QDateTime modified = parseIsoSecondsOrNow(updatedAt);
    // Organisations stay absent because the response has no key for them, and no identifier is
    // passed because this tenant does not come from a stored row.
    return Tenant(TenantModel{id, name, description, customerId, std::nullopt, created, modified});
}

TenantAPIRequest::TenantAPIRequest(const Tenant &tenant)
    : name(tenant.model.name), description(tenant.model.description), customerId(tenant.model.customerId)
{}

QJsonObject TenantAPIRequest::toJson() const
{
    QJsonObject o{{"name", name}};
    // An absent value leaves its key out instead of writing null; a present but empty text is
    // still sent.
    if (description)
        o.insert(QStringLiteral("description"), *description);
    if (customerId)
        o.insert(QStringLiteral("customer_id"), *customerId);
    return o;
}

TenantAPIRequest TenantAPIRequest::fromJson(const QJsonObject &o)
{
    TenantAPIRequest r;
    r.name = json::requireString(o, QStringLiteral("name"));
    r.description = json::optionalString(o, QStringLiteral("description"));
    r.customerId = json::optionalString(o, QStringLiteral("customer_id"));
    return r;
}

} // namespace qw
