#include "Subscription.h"

#include "Json.h"

namespace qw {

const RowSchema<SubscriptionPersistentModel> &SubscriptionPersistentModel::schema()
{
    using S = RowSchema<SubscriptionPersistentModel>;
    using P = SubscriptionPersistentModel;
    // A single instance lives for the whole run, since the organisation schema's link keeps a
    // pointer to its table. Except for pk and ik, each column is taken over from the source row by
    // a schema update, the Stripe ones included.
    static const S s(QStringLiteral("SubscriptionPersistentModel"),
                     {
                         S::column("uuid", &P::uuid, Storage::Encrypted),
                         S::column("pk", &P::pk, Storage::Plain, OnUpdate::Kept),
                         S::column("ik", &P::ik, Storage::Plain, OnUpdate::Kept),
                         S::column("name", &P::name, Storage::Encrypted),
                         S::column("tier", &P::tier, Storage::Encrypted),
                         S::column("iconUrl", &P::iconUrl, Storage::Plain),
                         S::column("organisationUID", &P::organisationUID, Storage::Plain),
                         S::column("createdAt", &P::createdAt, Storage::Plain),
                         S::column("modifiedAt", &P::modifiedAt, Storage::Plain),
                         S::column("stripeSubscriptionId", &P::stripeSubscriptionId, Storage::Plain),
                         S::column("stripeCustomerId", &P::stripeCustomerId, Storage::Plain),
                         S::column("stripeBillingPeriod", &P::stripeBillingPeriod, Storage::Plain),
                         S::column("stripePeriodStart", &P::stripePeriodStart, Storage::Plain),
                         S::column("stripePeriodEnd", &P::stripePeriodEnd, Storage::Plain),
                         S::column("cancelAtPeriodEnd", &P::cancelAtPeriodEnd, Storage::Plain),
                         S::column("cancelledAt", &P::cancelledAt, Storage::Plain),
                         S::column("stripeStatus", &P::stripeStatus, Storage::Plain),
                     });
    return s;
}

// Fills only what the domain model knows. The icon, the Stripe columns, the cancellation columns,
// pk and ik keep the defaults of a new row.
SubscriptionPersistentModel Subscription::toPersistentModel() const
{
    PersistentModel p;
    p.uuid = encryptedText(model.uuid);
    p.name = encryptedText(model.name);
    p.tier = encryptedText(model.tier);
    // Stored as it is, matching the Plain column; encrypting it here would make
    // fromPersistentModel return encrypted text, as it does not decrypt this field.
    p.organisationUID = model.organisationUID;
    p.createdAt = model.createdAt;
    p.modifiedAt = model.modifiedAt;
    return p;
}

Subscription Subscription::fromPersistentModel(const PersistentModel &p)
{
    // Arguments follow the model's field order. Name and tier are both text, so exchanging them
    // would go unnoticed by the compiler.
    return Subscription(Model{decryptedText(p.uuid), decryptedText(p.name), decryptedText(p.tier), p.organisationUID,
                              p.createdAt, p.modifiedAt},
                        identifierOf(p.persistentIdentifier));
}

// Gives a domain value whose texts, organisationUID among them, are encrypted, while dates and
// store identifier stay readable. Do not pass it to toPersistentModel, which would encrypt uuid,
// name and tier a second time.
Subscription Subscription::encryptedCopy() const
{
    return Subscription(Model{encryptedText(model.uuid), encryptedText(model.name), encryptedText(model.tier),
                              encryptedText(model.organisationUID), model.createdAt, model.modifiedAt},
                        identifier);
}

// All six keys are required, and reading stops at the first bad one. Timestamps stay as text here,
// so toJson can return them unchanged.
SubscriptionAPIResponse SubscriptionAPIResponse::fromJson(const QJsonObject &o)
{
    SubscriptionAPIResponse r;
    r.id = json::requireString(o, QStringLiteral("id"));
    r.name = json::requireString(o, QStringLiteral("name"));
    r.tier = json::requireString(o, QStringLiteral("tier"));
    r.origanisationUID = json::requireString(o, QStringLiteral("organisation_id"));
    r.createdAt = json::requireString(o, QStringLiteral("created_at"));
    r.updatedAt = json::requireString(o, QStringLiteral("updated_at"));
    return r;
}

// Overload for a value of unknown kind, such as an envelope's content; it must be an object before
// its keys can be read.
SubscriptionAPIResponse SubscriptionAPIResponse::fromJson(const QJsonValue &value)
{
    return fromJson(json::requireObject(value));
}

QJsonObject SubscriptionAPIResponse::toJson() const
{
    return QJsonObject{{"id", id},
                       {"name", name},
                       {"tier", tier},
                       {"organisation_id", origanisationUID},
                       {"created_at", createdAt},
                       {"updated_at", updatedAt}};
}

// Timestamps become dates only at this step. No store identifier is passed, because a reply says
// nothing about a stored row.
Subscription SubscriptionAPIResponse::toDomain() const
{
    const QDateTime created = parseIsoSecondsOrNow(createdAt);
    const QDateTime modified = parseIsoSecondsOrNow(updatedAt);
    return Subscription(SubscriptionModel{id, name, tier, origanisationUID, created, modified});
}

SubscriptionAPIRequest::SubscriptionAPIRequest(const Subscription &subscription)
    : name(subscription.model.name), tier(subscription.model.tier)
{}

QJsonObject SubscriptionAPIRequest::toJson() const { return QJsonObject{{"name", name}, {"tier", tier}}; }

// The tier is accepted as any string; it is not checked against the known tiers.
SubscriptionAPIRequest SubscriptionAPIRequest::fromJson(const QJsonObject &o)
{
    SubscriptionAPIRequest r;
    r.name = json::requireString(o, QStringLiteral("name"));
    r.tier = json::requireString(o, QStringLiteral("tier"));
    return r;
}

QString rawValue(SubscriptionTier tier)
{
    // Every value other than tin becomes "bronze", so a further tier needs its own case here.
    return tier == SubscriptionTier::tin ? QStringLiteral("tin") : QStringLiteral("bronze");
}

// Searches through rawValue, which keeps the spellings in one place. For "bronze", tin is tried
// first and fails, then bronze matches; "Bronze" matches neither, as the comparison is
// case-sensitive, and gives no tier.
std::optional<SubscriptionTier> subscriptionTierFromRawValue(const QString &raw)
{
    for (SubscriptionTier t : allSubscriptionTiers())
        if (rawValue(t) == raw)
            return t;
    return std::nullopt;
}

// Written by hand: a tier left out here cannot be found by subscriptionTierFromRawValue.
QList<SubscriptionTier> allSubscriptionTiers() { return {SubscriptionTier::tin, SubscriptionTier::bronze}; }

// The result must be decrypted before subscriptionTierFromRawValue can recognise it. Like other
// encryption here, it throws when there is no key.
QString encryptedValue(SubscriptionTier tier) { return encryptedText(rawValue(tier)); }

} // namespace qw
