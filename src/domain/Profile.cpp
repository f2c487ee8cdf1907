#include "Profile.h"

#include "Json.h"
#include "core/Helpers.h"

namespace qw {

const RowSchema<ProfilePersistentModel> &ProfilePersistentModel::schema()
{
    using S = RowSchema<ProfilePersistentModel>;
    using P = ProfilePersistentModel;
    // Shared by all callers and initialised once, on first use. There is no link list, so a
    // profile's record has columns only. The acceptance marker is encrypted while its date stays
    // plain.
    static const S s(
        QStringLiteral("ProfilePersistentModel"),
        {
            S::column("uuid", &P::uuid, Storage::Encrypted),
            S::column("pk", &P::pk, Storage::Plain, OnUpdate::Kept),
            S::column("ik", &P::ik, Storage::Plain, OnUpdate::Kept),
            S::column("userId", &P::userId, Storage::Plain),
            S::column("defaultTenantId", &P::defaultTenantId, Storage::Encrypted),
            S::column("defaultOrganisationId", &P::defaultOrganisationId, Storage::Encrypted),
            S::column("defaultSubscriptionId", &P::defaultSubscriptionId, Storage::Encrypted),
            S::column("defaultSuggestionGroupId", &P::defaultSuggestionGroupId, Storage::Encrypted),
            S::column("defaultSuggestionTypeGroupId", &P::defaultSuggestionTypeGroupId, Storage::Encrypted),
            S::column("defaultTeamId", &P::defaultTeamId, Storage::Encrypted),
            S::column("acceptedTerms", &P::acceptedTerms, Storage::Encrypted),
            S::column("acceptedTermsDate", &P::acceptedTermsDate, Storage::Plain),
        });
    return s;
}

bool Profile::hasAcceptedTerms(const QString &userId) const
{
    // The presence test comes first because dereferencing an empty optional is undefined. The hash
    // depends on the user, so a marker made for one id does not pass for another. The acceptance
    // date plays no part in the answer.
    return model.acceptedTerms && *model.acceptedTerms == sha512Hex(userId);
}

// Sets neither userId, pk, ik nor persistentIdentifier, so a fresh row has their defaults.
ProfilePersistentModel Profile::toPersistentModel() const
{
    PersistentModel p;
    p.uuid = encryptedText(model.uuid);
    p.defaultTenantId = encryptedText(model.defaultTenantId);
    p.defaultOrganisationId = encryptedText(model.defaultOrganisationId);
    p.defaultSubscriptionId = encryptedText(model.defaultSubscriptionId);
    p.defaultSuggestionGroupId = encryptedText(model.defaultSuggestionGroupId);
    p.defaultSuggestionTypeGroupId = encryptedText(model.defaultSuggestionTypeGroupId);
    p.defaultTeamId = encryptedText(model.defaultTeamId);
    // The optional overload keeps an absent marker absent, so "never accepted" survives the round
    // trip through the store.
    p.acceptedTerms = encryptedText(model.acceptedTerms);
    p.acceptedTermsDate = model.acceptedTermsDate;
    return p;
}

Profile Profile::fromPersistentModel(const PersistentModel &p)
{
    // Filled by position: marker and date come second and third here, though they are last in the
    // row. The six default ids share one type, so swapping two of them would still compile.
    return Profile(Model{decryptedText(p.uuid), decryptedText(p.acceptedTerms), p.acceptedTermsDate,
                         decryptedText(p.defaultTenantId), decryptedText(p.defaultOrganisationId),
                         decryptedText(p.defaultSubscriptionId), decryptedText(p.defaultSuggestionGroupId),
                         decryptedText(p.defaultSuggestionTypeGroupId), decryptedText(p.defaultTeamId)},
                   identifierOf(p.persistentIdentifier));
}

// All six default ids are required, while the two acceptance keys may be missing, so a profile
// without accepted terms still decodes. Keys are read in this order, and the first bad one ends
// the decoding.
ProfileAPIResponse ProfileAPIResponse::fromJson(const QJsonObject &o)
{
    ProfileAPIResponse r;
    r.id = json::requireString(o, QStringLiteral("id"));
    r.defaultTenantId = json::requireString(o, QStringLiteral("default_tenant_id"));
    r.defaultOrganisationId = json::requireString(o, QStringLiteral("default_organisation_id"));
    r.defaultSubscriptionId = json::requireString(o, QStringLiteral("default_subscription_id"));
    r.defaultSuggestionGroupId = json::requireString(o, QStringLiteral("default_suggestion_group_id"));
    r.defaultSuggestionTypeGroupId = json::requireString(o, QStringLiteral("default_suggestion_type_group_id"));
    r.defaultTeamId = json::requireString(o, QStringLiteral("default_team_id"));
    r.acceptedTerms = json::optionalString(o, QStringLiteral("accepted_terms"));
    r.acceptedTermsDate = json::optionalString(o, QStringLiteral("accepted_date"));
    return r;
}

ProfileAPIResponse ProfileAPIResponse::fromJson(const QJsonValue &value)
{
    return fromJson(json::requireObject(value));
}

QJsonObject ProfileAPIResponse::toJson() const
{
    QJsonObject o{{"id", id},
                  {"default_tenant_id", defaultTenantId},
                  {"default_organisation_id", defaultOrganisationId},
                  {"default_subscription_id", defaultSubscriptionId},
                  {"default_suggestion_group_id", defaultSuggestionGroupId},
                  {"default_suggestion_type_group_id", defaultSuggestionTypeGroupId},
                  {"default_team_id", defaultTeamId}};
    // Each acceptance key is tested and written by itself, so a reply with a marker but no date is
    // reproduced as such.
    if (acceptedTerms)
        o.insert(QStringLiteral("accepted_terms"), *acceptedTerms);
    if (acceptedTermsDate)
        o.insert(QStringLiteral("accepted_date"), *acceptedTermsDate);
    return o;
}

Profile ProfileAPIResponse::toDomain() const
{
    // The conditional avoids reading an absent text. Missing or unparsable dates both end as no
    // date, with no current time put in their place, so the model can hold a marker without a
    // date.
    return Profile(ProfileModel{id, acceptedTerms,
                                acceptedTermsDate ? parseIsoSeconds(*acceptedTermsDate) : std::nullopt, defaultTenantId,
                                defaultOrganisationId, defaultSubscriptionId, defaultSuggestionGroupId,
                                defaultSuggestionTypeGroupId, defaultTeamId});
}

} // namespace qw
