#pragma once

#include "ModelIdentifier.h"
#include "Schema.h"

#include <QDateTime>
#include <QJsonObject>

namespace qw {

// The backend's per-user record of defaults and terms acceptance.
struct ProfileModel {
    QString uuid;
    std::optional<QString> acceptedTerms;
    std::optional<QDateTime> acceptedTermsDate;
    QString defaultTenantId;
    QString defaultOrganisationId;
    QString defaultSubscriptionId;
    QString defaultSuggestionGroupId;
    QString defaultSuggestionTypeGroupId;
    QString defaultTeamId;

    friend bool operator==(const ProfileModel &, const ProfileModel &) = default;
};

struct ProfilePersistentModel {
    std::optional<PersistentIdentifier> persistentIdentifier;
    QString uuid;
    std::optional<QString> pk;
    std::optional<QString> ik;
    QString userId; // nothing writes another value
    QString defaultTenantId;
    QString defaultOrganisationId;
    QString defaultSubscriptionId;
    QString defaultSuggestionGroupId;
    QString defaultSuggestionTypeGroupId;
    QString defaultTeamId;
    std::optional<QString> acceptedTerms;
    std::optional<QDateTime> acceptedTermsDate;

    static const RowSchema<ProfilePersistentModel> &schema();
    void update(const ProfilePersistentModel &other) { schema().update(*this, other); }
};

struct Profile : EntityValue<ProfileModel> {
    using Model = ProfileModel;
    using PersistentModel = ProfilePersistentModel;
    using EntityValue::EntityValue;

    // Terms count as accepted when the marker is the hex SHA-512 of the user's id, exactly.
    bool hasAcceptedTerms(const QString &userId) const;

    PersistentModel toPersistentModel() const;
    static Profile fromPersistentModel(const PersistentModel &stored);
};

struct ProfileAPIResponse {
    QString id;
    QString defaultTenantId;
    QString defaultOrganisationId;
    QString defaultSubscriptionId;
    QString defaultSuggestionGroupId;
    QString defaultSuggestionTypeGroupId;
    QString defaultTeamId;
    std::optional<QString> acceptedTerms;
    std::optional<QString> acceptedTermsDate; // "accepted_date"

    static ProfileAPIResponse fromJson(const QJsonObject &object);
    static ProfileAPIResponse fromJson(const QJsonValue &value);
    QJsonObject toJson() const;
    // "accepted_date" in whole seconds; any other text gives no date.
    Profile toDomain() const;
};

} // namespace qw
