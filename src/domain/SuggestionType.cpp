#include "SuggestionType.h"

#include "Json.h"
#include "core/Constants.h"

namespace qw {

const QString &SuggestionType::textPlaceholder()
{
    // Read from the configuration on the first call and kept for the life of the program. The
    // static also keeps the returned reference valid after the function ends.
    static const QString placeholder = config::textPlaceholder();
    return placeholder;
}

const RowSchema<SuggestionTypePersistentModel> &SuggestionTypePersistentModel::schema()
{
    using S = RowSchema<SuggestionTypePersistentModel>;
    using P = SuggestionTypePersistentModel;
    // The strings are separate from the C++ names, so renaming a field does not rename its column.
    // The seven columns marked Encrypted must stay in step with the encryptedText() calls in
    // toPersistentModel() and the decryptedText() calls in fromPersistentModel().
    static const S s(QStringLiteral("SuggestionTypePersistentModel"),
                     {
                         S::column("pk", &P::pk, Storage::Plain, OnUpdate::Kept),
                         S::column("ik", &P::ik, Storage::Plain, OnUpdate::Kept),
                         S::column("uuid", &P::uuid, Storage::Encrypted),
                         S::column("typeKey", &P::typeKey, Storage::Encrypted),
                         S::column("name", &P::name, Storage::Encrypted),
                         S::column("descriptionText", &P::descriptionText, Storage::Encrypted),
                         S::column("category", &P::category, Storage::Encrypted),
                         S::column("promptTemplate", &P::promptTemplate, Storage::Encrypted),
                         S::column("suggestionTypeGroupId", &P::suggestionTypeGroupId, Storage::Encrypted),
                         S::column("icon", &P::icon, Storage::Plain),
                         S::column("isDefault", &P::isDefault, Storage::Plain),
                         S::column("isEnabled", &P::isEnabled, Storage::Plain),
                         S::column("sortOrder", &P::sortOrder, Storage::Plain),
                         S::column("createdAt", &P::createdAt, Storage::Plain),
                         S::column("updatedAt", &P::updatedAt, Storage::Plain),
                     });
    return s;
}

SuggestionTypePersistentModel SuggestionType::toPersistentModel() const
{
    // Fields are assigned by name, so their order here is free, unlike in fromPersistentModel().
    // pk, ik, icon and persistentIdentifier keep their defaults because the domain model has no
    // values for them.
    PersistentModel p;
    p.uuid = encryptedText(model.uuid);
    p.typeKey = encryptedText(model.typeKey);
    p.name = encryptedText(model.name);
    p.suggestionTypeGroupId = encryptedText(model.suggestionTypeGroupId);
    p.descriptionText = encryptedText(model.description);
    p.category = encryptedText(model.category);
    p.promptTemplate = encryptedText(model.promptTemplate);
    p.isDefault = model.isDefault;
    p.isEnabled = model.isEnabled;
    p.sortOrder = model.sortOrder;
    p.createdAt = model.createdAt;
    p.updatedAt = model.updatedAt;
    return p;
}

SuggestionType SuggestionType::fromPersistentModel(const PersistentModel &p)
{
    return SuggestionType(Model{decryptedText(p.uuid), decryptedText(p.typeKey), decryptedText(p.name),
                                decryptedText(p.descriptionText), decryptedText(p.category),
                                decryptedText(p.promptTemplate), decryptedText(p.suggestionTypeGroupId), p.isDefault,
                                p.isEnabled, p.sortOrder, p.createdAt, p.updatedAt},
                          identifierOf(p.persistentIdentifier));
}

SuggestionTypeAPIResponse SuggestionTypeAPIResponse::fromJson(const QJsonObject &o)
{
    SuggestionTypeAPIResponse r;
    r.id = json::requireString(o, QStringLiteral("id"));
    r.typeKey = json::requireString(o, QStringLiteral("type_key"));
    r.name = json::requireString(o, QStringLiteral("name"));
    r.description = json::requireString(o, QStringLiteral("description"));
    r.suggestionTypeGroupId = json::requireString(o, QStringLiteral("suggestion_type_group_id"));
    r.category = json::requireString(o, QStringLiteral("category"));
    r.promptTemplate = json::requireString(o, QStringLiteral("prompt_template"));
    r.icon = json::requireString(o, QStringLiteral("icon"));
    r.isDefault = json::requireBool(o, QStringLiteral("is_default"));
    r.isEnabled = json::requireBool(o, QStringLiteral("is_enabled"));
    r.sortOrder = json::requireInt64(o, QStringLiteral("sort_order"));
    r.createdAt = json::requireString(o, QStringLiteral("created_at"));
    // The one field that may be missing; all the others go through a require helper.
    r.updatedAt = json::optionalString(o, QStringLiteral("updated_at"));
    return r;
}

SuggestionTypeAPIResponse SuggestionTypeAPIResponse::fromJson(const QJsonValue &value)
{
    // Checks that the value is an object first, then hands over to the overload that takes a
    // QJsonObject.
    return fromJson(json::requireObject(value));
}

QJsonObject SuggestionTypeAPIResponse::toJson() const
{
    QJsonObject o{{"id", id},
                  {"type_key", typeKey},
                  {"name", name},
                  {"description", description},
                  {"suggestion_type_group_id", suggestionTypeGroupId},
                  {"category", category},
                  {"prompt_template", promptTemplate},
                  {"icon", icon},
                  {"is_default", isDefault},
                  {"is_enabled", isEnabled},
                  {"sort_order", sortOrder},
                  {"created_at", createdAt}};
    // Leaves the key out when there is no update time, so an absent value stays absent when
    // decoded again.
    if (updatedAt)
        o.insert(QStringLiteral("updated_at"), *updatedAt);
    return o;
}

SuggestionType SuggestionTypeAPIResponse::toDomain() const
{
    // A time part such as 10:15:30.250 has the fraction this parser needs, while 10:15:30 alone
    // gives an absent creation time and the rest of the value is still built.
    const std::optional<QDateTime> created = parseIsoFractional(createdAt);
    // A missing text and an unreadable one both end as nullopt, so the domain value cannot tell
    // them apart.
    const std::optional<QDateTime> updated = updatedAt ? parseIsoFractional(*updatedAt) : std::nullopt;
    return SuggestionType(SuggestionTypeModel{id, typeKey, name, description, category, promptTemplate,
                                              suggestionTypeGroupId, isDefault, isEnabled, sortOrder, created,
                                              updated});
}

} // namespace qw
