#include "Organisation.h"

#include "Json.h"

namespace qw {

const RowSchema<OrganisationPersistentModel> &OrganisationPersistentModel::schema()
{
    using S = RowSchema<OrganisationPersistentModel>;
    using P = OrganisationPersistentModel;
    // Built on the first call and kept for the rest of the run, because records and parent links
    // point at the table inside it. A record's values are matched to columns by position, so
    // changing the order here changes what index each value has.
    static const S s(QStringLiteral("OrganisationPersistentModel"),
                     {
                         S::column("uuid", &P::uuid, Storage::Encrypted),
                         S::column("pk", &P::pk, Storage::Plain, OnUpdate::Kept),
                         S::column("ik", &P::ik, Storage::Plain, OnUpdate::Kept),
                         S::column("name", &P::name, Storage::Encrypted),
                         S::column("details", &P::details, Storage::Encrypted),
                         S::column("customerId", &P::customerId, Storage::Encrypted),
                         S::column("tenantUID", &P::tenantUID, Storage::Plain),
                         S::column("createdAt", &P::createdAt, Storage::Plain),
                         S::column("modifiedAt", &P::modifiedAt, Storage::Plain),
                     },
                     {S::toMany("subscriptions", &P::subscriptions)});
    return s;
}

// Leaves pk, ik and persistentIdentifier unset. An update from this row does not disturb them in
// the target: the first two are Kept, and the last is no column.
OrganisationPersistentModel Organisation::toPersistentModel() const
{
    PersistentModel p;
    p.uuid = encryptedText(model.uuid);
    p.name = encryptedText(model.name);
    p.details = encryptedText(model.description);
    // A list that was not loaded gives no linked rows, just like an empty one, so reading the row
    // back yields an empty list rather than an absent one.
    p.subscriptions = persistentModelsOf(model.subscriptions);
    p.tenantUID = model.tenantUID;
    p.createdAt = model.createdAt;
    p.modifiedAt = model.modifiedAt;
    return p;
}

Organisation Organisation::fromPersistentModel(const PersistentModel &p)
{
    return Organisation(Model{decryptedText(p.uuid), decryptedText(p.name), decryptedText(p.details),
                              valuesOf<Subscription>(p.subscriptions), p.tenantUID, p.createdAt, p.modifiedAt},
                        identifierOf(p.persistentIdentifier));
}

// Unlike toPersistentModel, this stays a domain value, encrypts tenantUID too, and leaves out the
// description and subscriptions. The store identifier is carried over, but id() now works from the
// encrypted uuid.
Organisation Organisation::encryptedCopy() const
{
    return Organisation(Model{encryptedText(model.uuid), encryptedText(model.name), std::nullopt, std::nullopt,
                              encryptedText(model.tenantUID), model.createdAt, model.modifiedAt},
                        identifier);
}

OrganisationAPIResponse OrganisationAPIResponse::fromJson(const QJsonObject &o)
{
    OrganisationAPIResponse r;
    r.id = json::requireString(o, QStringLiteral("id"));
    r.name = json::requireString(o, QStringLiteral("name"));
    r.description = json::optionalString(o, QStringLiteral("description"));
    r.subscriptionCount = json::requireInt64(o, QStringLiteral("subscription_count"));
    r.tenantId = json::requireString(o, QStringLiteral("tenant_id"));
    r.createdAt = json::requireString(o, QStringLiteral("created_at"));
    r.updatedAt = json::requireString(o, QStringLiteral("updated_at"));
    return r;
}

// Lets the generic Response envelope decode its content; requireObject's result then selects the
// QJsonObject overload.
OrganisationAPIResponse OrganisationAPIResponse::fromJson(const QJsonValue &value)
{
    return fromJson(json::requireObject(value));
}

QJsonObject OrganisationAPIResponse::toJson() const
{
    QJsonObject o{{"id", id},
                  {"name", name},
                  {"subscription_count", subscriptionCount},
                  {"tenant_id", tenantId},
                  {"created_at", createdAt},
                  {"updated_at", updatedAt}};
    // An absent description leaves the key out instead of writing null.
    if (description)
        o.insert(QStringLiteral("description"), *description);
    return o;
}

// The reply has only a count, so the list stays absent: a subscription_count of 3 still gives no
// subscriptions, not three empty ones.
Organisation OrganisationAPIResponse::toDomain() const
{
    const QDateTime created = parseIsoSecondsOrNow(createdAt);
    const QDateTime modified = parseIsoSecondsOrNow(updatedAt);
    return Organisation(OrganisationModel{id, name, description, std::nullopt, tenantId, created, modified});
}

OrganisationAPIRequest::OrganisationAPIRequest(const Organisation &organisation)
    : name(organisation.model.name), description(organisation.model.description)
{}

QJsonObject OrganisationAPIRequest::toJson() const
{
    QJsonObject o{{"name", name}};
    if (description)
        o.insert(QStringLiteral("description"), *description);
    return o;
}

OrganisationAPIRequest OrganisationAPIRequest::fromJson(const QJsonObject &o)
{
    // C++ leaves the evaluation order of these two arguments open, so if both keys are bad, either
    // may be the one reported.
    return OrganisationAPIRequest(json::requireString(o, QStringLiteral("name")),
                                  json::optionalString(o, QStringLiteral("description")));
}

} // namespace qw
