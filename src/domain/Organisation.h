/*
 * Declares the forms an organisation takes: a plain model, a stored row, the entity value that
 * joins model and store identity, and the backend's reply and request bodies. The entity value is
 * the hub: replies convert into it, requests are built from it, and rows convert both ways.
 * Subscriptions are nested by value, so their full types are needed here.
 */
#pragma once

#include "ModelIdentifier.h"
#include "Schema.h"
#include "Subscription.h"

#include <QDateTime>
#include <QJsonObject>

namespace qw {

// Equality compares each field, so an absent subscription list and a loaded but empty one make two
// models unequal.
struct OrganisationModel {
    QString uuid;
    QString name;
    std::optional<QString> description;
    std::optional<QList<Subscription>> subscriptions; // absent when not loaded
    std::optional<QString> tenantUID;
    QDateTime createdAt;
    QDateTime modifiedAt;

    friend bool operator==(const OrganisationModel &, const OrganisationModel &) = default;
};

// Holds values as stored: toPersistentModel puts encrypted text in uuid, name and details, the
// last taken from the model's description.
struct OrganisationPersistentModel {
    std::optional<PersistentIdentifier> persistentIdentifier;
    QString uuid;
    std::optional<QString> pk;
    std::optional<QString> ik;
    QString name;
    std::optional<QString> details;
    std::optional<QString> customerId;                      // only `update` copies it
    std::vector<SubscriptionPersistentModel> subscriptions; // link
    std::optional<QString> tenantUID;                       // plain
    // Evaluated for each new row, so these are creation-time defaults; toPersistentModel replaces
    // both with the model's dates.
    QDateTime createdAt = QDateTime::currentDateTimeUtc();
    QDateTime modifiedAt = QDateTime::currentDateTimeUtc();

    static const RowSchema<OrganisationPersistentModel> &schema();
    void update(const OrganisationPersistentModel &other) { schema().update(*this, other); }
};

// The two aliases are what the Domain concept and the row helpers look up, and the inherited
// constructors make the identifier optional.
struct Organisation : EntityValue<OrganisationModel> {
    using Model = OrganisationModel;
    using PersistentModel = OrganisationPersistentModel;
    using EntityValue::EntityValue;

    PersistentModel toPersistentModel() const;
    static Organisation fromPersistentModel(const PersistentModel &stored);
    Organisation encryptedCopy() const;
};

struct OrganisationAPIResponse {
    QString id;
    QString name;
    std::optional<QString> description;
    qint64 subscriptionCount = 0; // required, then dropped
    QString tenantId;
    QString createdAt;
    QString updatedAt;

    static OrganisationAPIResponse fromJson(const QJsonObject &object);
    static OrganisationAPIResponse fromJson(const QJsonValue &value);
    QJsonObject toJson() const;
    Organisation toDomain() const;
};

struct OrganisationAPIRequest {
    QString name;
    std::optional<QString> description;

    OrganisationAPIRequest() = default;
    OrganisationAPIRequest(QString name, std::optional<QString> description)
        : name(std::move(name)), description(std::move(description))
    {}
    // Explicit, so an organisation is not silently narrowed to its name and description.
    explicit OrganisationAPIRequest(const Organisation &organisation);
    QJsonObject toJson() const;
    static OrganisationAPIRequest fromJson(const QJsonObject &object);
};

} // namespace qw
