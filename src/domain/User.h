/*
 * Declares the user as a comparable value, as a stored row and as a request body. User joins
 * UserModel with an identifier and converts to and from the row, while the credential record it
 * can also be made from is declared separately.
 */
#pragma once

#include "ModelIdentifier.h"
#include "Schema.h"
#include "UserAPIResponse.h"

#include <QDateTime>
#include <QJsonObject>
#include <QUrl>

namespace qw {

// The signed-in user (and, nested in a team, its members).
struct UserModel {
    QString uuid; // the identity provider's subject
    QString email;
    // Stands for a missing name, so code that shows or sends names meets this text rather than an
    // empty one.
    QString firstName = QStringLiteral("n/a");
    QString lastName = QStringLiteral("n/a");
    std::optional<QUrl> photoURL;
    std::optional<QString> profileId;
    std::optional<QString> preferenceId;
    QDateTime createdAt;
    QDateTime modifiedAt;

    friend bool operator==(const UserModel &, const UserModel &) = default;
};

// Encrypted fields stay plain QString, so the type does not tell encrypted text from readable
// text; convert through User.
struct UserPersistentModel {
    std::optional<PersistentIdentifier> persistentIdentifier;
    QString uuid;
    std::optional<QString> pk;
    std::optional<QString> ik;
    QString email;
    QString firstName = QStringLiteral("n/a");
    QString lastName = QStringLiteral("n/a");
    // Encrypted text of the encoded URL, not a QUrl.
    std::optional<QString> photoURL;
    std::optional<QString> profileId;
    std::optional<QString> preferenceId;
    QDateTime createdAt = QDateTime::currentDateTimeUtc();
    QDateTime modifiedAt = QDateTime::currentDateTimeUtc();

    static const RowSchema<UserPersistentModel> &schema();
    // Goes by the schema's columns, which leave out persistentIdentifier.
    void update(const UserPersistentModel &other) { schema().update(*this, other); }
};

struct User : EntityValue<UserModel> {
    using Model = UserModel;
    using PersistentModel = UserPersistentModel;
    using EntityValue::EntityValue;

    PersistentModel toPersistentModel() const;
    static User fromPersistentModel(const PersistentModel &stored);
};

// Request body for a user resource; nothing sends it at present.
struct UserAPIRequest {
    QString email;
    std::optional<QString> firstName;
    std::optional<QString> lastName;
    std::optional<QString> photoUrl;

    UserAPIRequest() = default;
    explicit UserAPIRequest(const User &user);
    QJsonObject toJson() const; // optional keys only when present
    static UserAPIRequest fromJson(const QJsonObject &object);
};

} // namespace qw
