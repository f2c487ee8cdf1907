#pragma once

#include "ModelIdentifier.h"
#include "Schema.h"

#include <QDateTime>
#include <QJsonObject>

namespace qw {

// A plan held by an organisation.
struct SubscriptionModel {
    QString uuid;
    QString name;
    QString tier; // free text
    QString organisationUID;
    QDateTime createdAt;
    QDateTime modifiedAt;

    // Compares every field, so two values with one uuid but different modifiedAt are unequal.
    friend bool operator==(const SubscriptionModel &, const SubscriptionModel &) = default;
};

// The subscription's teams are the other end of each team's `subscription` link; the store
// keeps that link once, in the team's link table.
struct SubscriptionPersistentModel {
    std::optional<PersistentIdentifier> persistentIdentifier;
    QString uuid;
    std::optional<QString> pk;
    std::optional<QString> ik;
    QString name;
    QString tier;
    std::optional<QString> iconUrl;
    QString organisationUID; // plain
    // This default and the next are read from the clock by separate calls as a row is constructed,
    // so the two times of a fresh row can differ slightly.
    QDateTime createdAt = QDateTime::currentDateTimeUtc();
    QDateTime modifiedAt = QDateTime::currentDateTimeUtc();
    // From here to stripeStatus the fields have no counterpart in SubscriptionModel, so a
    // Subscription cannot supply them.
    std::optional<QString> stripeSubscriptionId;
    std::optional<QString> stripeCustomerId;
    std::optional<QString> stripeBillingPeriod;
    std::optional<QString> stripePeriodStart;
    std::optional<QString> stripePeriodEnd;
    // Has three states: testing the optional itself tells whether a value is present, not whether
    // it is true.
    std::optional<bool> cancelAtPeriodEnd;
    std::optional<QDateTime> cancelledAt;
    std::optional<QString> stripeStatus;

    static const RowSchema<SubscriptionPersistentModel> &schema();
    void update(const SubscriptionPersistentModel &other) { schema().update(*this, other); }
};

struct Subscription : EntityValue<SubscriptionModel> {
    using Model = SubscriptionModel;
    using PersistentModel = SubscriptionPersistentModel;
    using EntityValue::EntityValue;

    PersistentModel toPersistentModel() const;
    static Subscription fromPersistentModel(const PersistentModel &stored);
    Subscription encryptedCopy() const;
};

struct SubscriptionAPIResponse {
    QString id;
    QString name;
    QString tier;
    QString origanisationUID; // "organisation_id"
    QString createdAt;
    QString updatedAt;

    static SubscriptionAPIResponse fromJson(const QJsonObject &object);
    static SubscriptionAPIResponse fromJson(const QJsonValue &value);
    QJsonObject toJson() const;
    // Dates in whole seconds; the current time for a text that does not parse.
    Subscription toDomain() const;
};

struct SubscriptionAPIRequest {
    QString name;
    QString tier;

    SubscriptionAPIRequest() = default;
    // Inside the parentheses the names mean the parameters, which are moved from; outside them
    // they mean the members.
    SubscriptionAPIRequest(QString name, QString tier) : name(std::move(name)), tier(std::move(tier)) {}
    explicit SubscriptionAPIRequest(const Subscription &subscription);
    QJsonObject toJson() const;
    static SubscriptionAPIRequest fromJson(const QJsonObject &object);
};

enum class SubscriptionTier { tin, bronze };
QString rawValue(SubscriptionTier tier);
// The result is optional because tier is free text and may match no enumerator.
std::optional<SubscriptionTier> subscriptionTierFromRawValue(const QString &raw);
QList<SubscriptionTier> allSubscriptionTiers();
QString encryptedValue(SubscriptionTier tier);

} // namespace qw
