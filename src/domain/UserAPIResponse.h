#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

namespace qw {

struct User;

// The signed-in user's credential record, kept as JSON in the keychain item "App credentials".
struct UserAPIResponse {
    QString id;
    QString firstName;
    QString lastName;
    std::optional<QString> email;
    QString accessToken;
    std::optional<QString> refreshToken;
    std::optional<QString> photoURL;
    QDateTime createdAt;
    QDateTime updatedAt;

    // Compact JSON; optional keys omitted when absent; dates in whole seconds UTC.
    QByteArray toJson() const;
    // Throws DecodeError naming the key.
    static UserAPIResponse fromJson(const QByteArray &bytes);

    // The local user made from this record (identifier absent); a photo text that is not a
    // URL gives no photo, a missing e-mail the empty text.
    User toDomain(const std::optional<QString> &profileId, const std::optional<QString> &preferenceId) const;
    User toDomain() const;
};

} // namespace qw
