/*
 * Converts the user between its in-memory value, its encrypted row and the JSON request body, and
 * builds a user from the credential record. Photo addresses are the delicate part: they are a QUrl
 * in memory but text elsewhere, so they are encoded on the way out and parsed again on the way in.
 * A photo text that cannot be parsed costs the user the photo, not the whole record.
 */
#include "User.h"

#include "Json.h"
#include "core/Helpers.h"

namespace qw {

const RowSchema<UserPersistentModel> &UserPersistentModel::schema()
{
    using S = RowSchema<UserPersistentModel>;
    using P = UserPersistentModel;
    // Made on first use and then shared. The Encrypted marks match the encryptedText calls in
    // toPersistentModel, and pk and ik are Kept because that method does not fill them.
    static const S s(QStringLiteral("UserPersistentModel"),
                     {
                         S::column("uuid", &P::uuid, Storage::Encrypted),
                         S::column("pk", &P::pk, Storage::Plain, OnUpdate::Kept),
                         S::column("ik", &P::ik, Storage::Plain, OnUpdate::Kept),
                         S::column("email", &P::email, Storage::Encrypted),
                         S::column("firstName", &P::firstName, Storage::Encrypted),
                         S::column("lastName", &P::lastName, Storage::Encrypted),
                         S::column("photoURL", &P::photoURL, Storage::Encrypted),
                         S::column("profileId", &P::profileId, Storage::Encrypted),
                         S::column("preferenceId", &P::preferenceId, Storage::Encrypted),
                         S::column("createdAt", &P::createdAt, Storage::Plain),
                         S::column("modifiedAt", &P::modifiedAt, Storage::Plain),
                     });
    return s;
}

UserPersistentModel User::toPersistentModel() const
{
    PersistentModel p;
    p.uuid = encryptedText(model.uuid);
    p.email = encryptedText(model.email);
    p.profileId = encryptedText(model.profileId);
    p.preferenceId = encryptedText(model.preferenceId);
    p.firstName = encryptedText(model.firstName);
    p.lastName = encryptedText(model.lastName);
    // Fully encoded text keeps spaces and non-ASCII characters percent-encoded, so the address
    // survives being parsed again. An absent photo stays absent instead of becoming an encrypted
    // empty text.
    p.photoURL = model.photoURL ? std::optional<QString>(encryptedText(model.photoURL->toString(QUrl::FullyEncoded)))
                                : std::nullopt;
    p.createdAt = model.createdAt;
    p.modifiedAt = model.modifiedAt;
    return p;
}

namespace {
// Absent text and text that toURL rejects with MappingError both give no URL. Other exceptions
// pass through to the caller.
std::optional<QUrl> urlOrNone(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    try {
        return toURL(*text);
    } catch (const MappingError &) {
        return std::nullopt;
    }
}
} // namespace

User User::fromPersistentModel(const PersistentModel &p)
{
    // Filled by position in UserModel's field order; the first four are all strings, so a mix-up
    // would compile unnoticed.
    return User(Model{decryptedText(p.uuid), decryptedText(p.email), decryptedText(p.firstName),
                      decryptedText(p.lastName), urlOrNone(decryptedText(p.photoURL)), decryptedText(p.profileId),
                      decryptedText(p.preferenceId), p.createdAt, p.modifiedAt},
                identifierOf(p.persistentIdentifier));
}

// The record knows nothing of profile and preference ids, so the caller supplies them. The access
// and refresh tokens are not carried into the user.
User UserAPIResponse::toDomain(const std::optional<QString> &profileId,
                               const std::optional<QString> &preferenceId) const
{
    return User(UserModel{id, email.value_or(QString()), firstName, lastName, urlOrNone(photoURL), profileId,
                          preferenceId, createdAt, updatedAt});
}

User UserAPIResponse::toDomain() const { return toDomain(std::nullopt, std::nullopt); }

// The model's names are plain strings, so both optionals end up present, and a user with the
// default names sends "n/a" for each.
UserAPIRequest::UserAPIRequest(const User &user)
    : email(user.model.email), firstName(user.model.firstName), lastName(user.model.lastName),
      photoUrl(user.model.photoURL ? std::optional<QString>(user.model.photoURL->toString(QUrl::FullyEncoded))
                                   : std::nullopt)
{}

QJsonObject UserAPIRequest::toJson() const
{
    // The e-mail key is written even when its text is empty; the others depend on presence.
    QJsonObject o{{"email", email}};
    if (firstName)
        o.insert(QStringLiteral("first_name"), *firstName);
    if (lastName)
        o.insert(QStringLiteral("last_name"), *lastName);
    if (photoUrl)
        o.insert(QStringLiteral("photo_url"), *photoUrl);
    return o;
}

UserAPIRequest UserAPIRequest::fromJson(const QJsonObject &o)
{
    UserAPIRequest r;
    r.email = json::requireString(o, QStringLiteral("email"));
    r.firstName = json::optionalString(o, QStringLiteral("first_name"));
    r.lastName = json::optionalString(o, QStringLiteral("last_name"));
    // Kept as text and not checked as a URL here.
    r.photoUrl = json::optionalString(o, QStringLiteral("photo_url"));
    return r;
}

} // namespace qw
