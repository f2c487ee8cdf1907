/*
 * Implements the conversions and the table schema shared by both group families. The code is
 * written once as templates on a tag, and the explicit instantiations at the end emit it for each
 * family. In either family, JSON is decoded into a response, turned into a domain value and
 * encrypted into a row, and a stored row is decrypted back into a domain value with its
 * identifier.
 */
#include "SuggestionGroup.h"

#include "Json.h"
#include "core/Helpers.h"

namespace qw {

template<class Tag>
const RowSchema<BasicGroupPersistentModel<Tag>> &BasicGroupPersistentModel<Tag>::schema()
{
    using P = BasicGroupPersistentModel<Tag>;
    using S = RowSchema<P>;
    // Each tag gets its own static schema, because a local static in a template member exists once
    // per instantiation. The two differ only in the table name the tag supplies.
    static const S s(Tag::tableName(),
                     {
                         S::column("pk", &P::pk, Storage::Plain, OnUpdate::Kept),
                         S::column("ik", &P::ik, Storage::Plain, OnUpdate::Kept),
                         S::column("uuid", &P::uuid, Storage::Encrypted),
                         S::column("title", &P::title, Storage::Encrypted),
                         S::column("suggestionDescription", &P::suggestionDescription, Storage::Encrypted),
                         S::column("teamId", &P::teamId, Storage::Encrypted),
                         S::column("suggestionCount", &P::suggestionCount, Storage::Plain),
                         S::column("createdAt", &P::createdAt, Storage::Plain),
                     });
    return s;
}

template<class Tag>
BasicGroupPersistentModel<Tag> BasicGroup<Tag>::toPersistentModel() const
{
    // The base class depends on Tag, so a bare `model` would not be looked up there; `this->` is
    // needed for it to compile.
    const Model &m = this->model;
    PersistentModel p;
    p.uuid = encryptedText(m.uuid);
    p.title = encryptedText(m.title);
    // The field is called description in the domain and wire forms but suggestionDescription in
    // the row and its column.
    p.suggestionDescription = encryptedText(m.description);
    p.teamId = encryptedText(m.teamId);
    p.suggestionCount = m.suggestionCount;
    p.createdAt = m.createdAt;
    return p;
}

template<class Tag>
BasicGroup<Tag> BasicGroup<Tag>::fromPersistentModel(const PersistentModel &p)
{
    // Values are matched by position, so this order must follow the field order of
    // BasicGroupModel; the four leading texts could be swapped without a compile error.
    return BasicGroup(Model{decryptedText(p.uuid), decryptedText(p.title), decryptedText(p.suggestionDescription),
                            decryptedText(p.teamId), p.suggestionCount, p.createdAt},
                      identifierOf(p.persistentIdentifier));
}

template<class Tag>
BasicGroupAPIResponse<Tag> BasicGroupAPIResponse<Tag>::fromJson(const QJsonObject &o)
{
    BasicGroupAPIResponse r;
    r.uuid = json::optionalString(o, QStringLiteral("id"));
    r.title = json::requireString(o, QStringLiteral("title"));
    r.description = json::requireString(o, QStringLiteral("description"));
    r.teamId = json::requireString(o, QStringLiteral("team_id"));
    r.suggestionCount = json::requireInt64(o, QStringLiteral("suggestion_count"));
    r.createdAt = requireNetworkDate(o, QStringLiteral("created_at"));
    return r;
}

template<class Tag>
BasicGroupAPIResponse<Tag> BasicGroupAPIResponse<Tag>::fromJson(const QJsonValue &value)
{
    return fromJson(json::requireObject(value));
}

template<class Tag>
QJsonObject BasicGroupAPIResponse<Tag>::toJson() const
{
    QJsonObject o{{"title", title},
                  {"description", description},
                  {"team_id", teamId},
                  {"suggestion_count", suggestionCount},
                  {"created_at", formatNetworkDate(createdAt)}};
    // Written only when present, so a response decoded without an "id" is encoded without one too.
    if (uuid)
        o.insert(QStringLiteral("id"), *uuid);
    return o;
}

template<class Tag>
BasicGroup<Tag> BasicGroupAPIResponse<Tag>::toDomain() const
{
    // The conditional generates a uuid only when the response has none.
    return BasicGroup<Tag>(
        BasicGroupModel<Tag>{uuid ? *uuid : newUuidString(), title, description, teamId, suggestionCount, createdAt});
}

// These lines must stay below the member definitions, since an explicit instantiation emits only
// members already defined at that point. A further family needs its own three lines here, or its
// users fail to link.
template struct BasicGroupPersistentModel<SuggestionGroupTag>;
template struct BasicGroup<SuggestionGroupTag>;
template struct BasicGroupAPIResponse<SuggestionGroupTag>;
template struct BasicGroupPersistentModel<SuggestionTypeGroupTag>;
template struct BasicGroup<SuggestionTypeGroupTag>;
template struct BasicGroupAPIResponse<SuggestionTypeGroupTag>;

} // namespace qw
