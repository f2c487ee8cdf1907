/*
 * Declares the tenant as a comparable value, as a stored row and as API request and response
 * bodies. Tenant wraps TenantModel together with an identifier and converts to and from the row;
 * the response turns into a Tenant, and a request is made from one.
 */
#pragma once

#include "ModelIdentifier.h"
#include "Organisation.h"
#include "Schema.h"

#include <QDateTime>
#include <QJsonObject>

namespace qw {

// The top of the tenancy tree.
struct TenantModel {
    QString uuid;
    QString name;
    std::optional<QString> description;
    std::optional<QString> customerId;
    // Absent means not loaded or trimmed away, which compares unequal to an empty list.
    std::optional<QList<Organisation>> organisations;
    QDateTime createdAt;
    QDateTime modifiedAt;

    friend bool operator==(const TenantModel &, const TenantModel &) = default;
};

// Text fields hold encrypted text once toPersistentModel has filled them.
struct TenantPersistentModel {
    std::optional<PersistentIdentifier> persistentIdentifier;
    QString uuid;
    std::optional<QString> pk;
    std::optional<QString> ik;
    QString name;
    std::optional<QString> details;
    std::optional<QString> customerId;
    std::vector<OrganisationPersistentModel> organisations; // link
    // The current time is just a starting value; toPersistentModel overwrites both dates with the
    // model's.
    QDateTime createdAt = QDateTime::currentDateTimeUtc();
    QDateTime modifiedAt = QDateTime::currentDateTimeUtc();

    static const RowSchema<TenantPersistentModel> &schema();
    // Works through the schema, so persistentIdentifier, which is no column there, is outside its
    // reach.
    void update(const TenantPersistentModel &other) { schema().update(*this, other); }
};

struct Tenant : EntityValue<TenantModel> {
    using Model = TenantModel;
    using PersistentModel = TenantPersistentModel;
    using EntityValue::EntityValue;

    PersistentModel toPersistentModel() const;
    static Tenant fromPersistentModel(const PersistentModel &stored);
    Tenant trimmedCopy() const;
};

struct TenantAPIResponse {
    QString id;
    QString name;
    std::optional<QString> description;
    std::optional<QString> customerId;
    QString createdAt;
    QString updatedAt;

    static TenantAPIResponse fromJson(const QJsonObject &object);
    static TenantAPIResponse fromJson(const QJsonValue &value);
    QJsonObject toJson() const;
    Tenant toDomain() const;
};

struct TenantAPIRequest {
    QString name;
    std::optional<QString> description;
    std::optional<QString> customerId;

    TenantAPIRequest() = default;
    explicit TenantAPIRequest(const Tenant &tenant);
    QJsonObject toJson() const;
    static TenantAPIRequest fromJson(const QJsonObject &object);
};

} // namespace qw
