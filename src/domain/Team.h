/*
 * Declares a team in its wire, domain and stored forms, together with the request body and the
 * status enum. The domain value and the row hold the subscription and members by value, so copying
 * a team copies them too, and both headers must be included for the complete types. A team decoded
 * from the backend has neither until other code fills them in.
 */
#pragma once

#include "ModelIdentifier.h"
#include "Schema.h"
#include "Subscription.h"
#include "User.h"

#include <QDateTime>
#include <QJsonObject>

namespace qw {

// A named group under a subscription, with its member users.
struct TeamModel {
    QString uuid;
    QString name;
    std::optional<QString> description;
    std::optional<Subscription> subscription;
    // An absent list differs from an empty one in comparisons: nullopt is not equal to a list with
    // no users.
    std::optional<QList<User>> members;
    // Kept as text so that a status unknown to TeamStatus is not lost; teamStatusFromRawValue()
    // gives the enum where one matches.
    QString status; // the backend's text as received
    QDateTime createdAt;
    QDateTime modifiedAt;

    friend bool operator==(const TeamModel &, const TeamModel &) = default;
};

struct TeamPersistentModel {
    std::optional<PersistentIdentifier> persistentIdentifier;
    QString uuid;
    std::optional<QString> pk;
    std::optional<QString> ik;
    QString name;
    std::optional<QString> details;
    std::optional<SubscriptionPersistentModel> subscription; // link
    qint64 channelCount = 0;
    // A vector has no absent state, so unlike the model's optional list the row cannot say that
    // members are unknown.
    std::vector<UserPersistentModel> members; // link
    QString status;
    QDateTime createdAt = QDateTime::currentDateTimeUtc();
    QDateTime modifiedAt = QDateTime::currentDateTimeUtc();

    static const RowSchema<TeamPersistentModel> &schema();
    void update(const TeamPersistentModel &other) { schema().update(*this, other); }
};

struct Team : EntityValue<TeamModel> {
    using Model = TeamModel;
    using PersistentModel = TeamPersistentModel;
    using EntityValue::EntityValue;

    // Every call builds new stored rows for the subscription and each member.
    PersistentModel toPersistentModel() const;
    static Team fromPersistentModel(const PersistentModel &stored);
    Team encryptedCopy() const;
};

struct TeamAPIResponse {
    QString id;
    QString name;
    std::optional<QString> description;
    QString subscriptionId; // required, not used afterwards
    QString teamStatus;
    QString createdAt;
    QString updatedAt;

    static TeamAPIResponse fromJson(const QJsonObject &object);
    static TeamAPIResponse fromJson(const QJsonValue &value);
    QJsonObject toJson() const;
    Team toDomain() const; // no subscription, no members
};

struct TeamAPIRequest {
    QString name;
    std::optional<QString> description;

    // Declared explicitly because the other constructors suppress the implicit default one.
    TeamAPIRequest() = default;
    TeamAPIRequest(QString name, std::optional<QString> description)
        : name(std::move(name)), description(std::move(description))
    {}
    explicit TeamAPIRequest(const Team &team);
    QJsonObject toJson() const;
    static TeamAPIRequest fromJson(const QJsonObject &object);
};

// A new enumerator also has to be added to rawValue() and allTeamStatuses(), on which the lookup
// from text depends.
enum class TeamStatus { active, archived, deleted };
QString rawValue(TeamStatus status);
std::optional<TeamStatus> teamStatusFromRawValue(const QString &raw);
QList<TeamStatus> allTeamStatuses();
QString encryptedValue(TeamStatus status);

} // namespace qw
