#include "Suggestion.h"

#include "Json.h"
#include "core/Helpers.h"

namespace qw {

const RowSchema<SuggestionPersistentModel> &SuggestionPersistentModel::schema()
{
    using S = RowSchema<SuggestionPersistentModel>;
    using P = SuggestionPersistentModel;
    // Built on the first call and shared by later ones; C++ makes this initialisation thread-safe.
    // The columns marked Encrypted are the fields that toPersistentModel() passes through
    // encryptedText(), so the two lists must change together.
    static const S s(QStringLiteral("SuggestionPersistentModel"),
                     {
                         S::column("pk", &P::pk, Storage::Plain, OnUpdate::Kept),
                         S::column("ik", &P::ik, Storage::Plain, OnUpdate::Kept),
                         S::column("uuid", &P::uuid, Storage::Encrypted),
                         S::column("originalText", &P::originalText, Storage::Encrypted),
                         S::column("suggestedText", &P::suggestedText, Storage::Encrypted),
                         S::column("suggestionType", &P::suggestionType, Storage::Encrypted),
                         S::column("application", &P::application, Storage::Encrypted),
                         S::column("createdAt", &P::createdAt, Storage::Plain),
                     });
    return s;
}

SuggestionPersistentModel Suggestion::toPersistentModel() const
{
    // pk, ik and persistentIdentifier stay absent here, so a converted row does not carry the
    // identity of the value it came from.
    PersistentModel p;
    p.uuid = encryptedText(model.uuid);
    p.originalText = encryptedText(model.originalText);
    p.suggestedText = encryptedText(model.suggestedText);
    p.suggestionType = encryptedText(model.suggestionType);
    p.application = encryptedText(model.application);
    p.createdAt = model.createdAt;
    return p;
}

Suggestion Suggestion::fromPersistentModel(const PersistentModel &p)
{
    // The initialiser is positional and its first five entries are all QString, so swapping two of
    // them would still compile and put texts in the wrong fields.
    return Suggestion(Model{decryptedText(p.uuid), decryptedText(p.originalText), decryptedText(p.suggestedText),
                            decryptedText(p.suggestionType), decryptedText(p.application), p.createdAt},
                      identifierOf(p.persistentIdentifier));
}

SuggestionAPIResponse SuggestionAPIResponse::fromJson(const QJsonObject &o)
{
    SuggestionAPIResponse r;
    r.uuid = json::optionalString(o, QStringLiteral("id"));
    r.originalText = json::requireString(o, QStringLiteral("original_text"));
    r.suggestedText = json::requireString(o, QStringLiteral("suggested_text"));
    r.suggestionType = json::requireString(o, QStringLiteral("suggestion_type"));
    r.application = json::requireString(o, QStringLiteral("application"));
    r.createdAt = requireNetworkDate(o, QStringLiteral("created_at"));
    return r;
}

SuggestionAPIResponse SuggestionAPIResponse::fromJson(const QJsonValue &value)
{
    return fromJson(json::requireObject(value));
}

QJsonObject SuggestionAPIResponse::toJson() const
{
    QJsonObject o{{"original_text", originalText},
                  {"suggested_text", suggestedText},
                  {"suggestion_type", suggestionType},
                  {"application", application},
                  {"created_at", formatNetworkDate(createdAt)}};
    // An absent uuid leaves the key out instead of writing a null, which matches the optional read
    // in fromJson().
    if (uuid)
        o.insert(QStringLiteral("id"), *uuid);
    return o;
}

Suggestion SuggestionAPIResponse::toDomain() const
{
    // value_or() evaluates its argument first, so a new uuid is generated even when the response
    // has one, and is then discarded.
    return Suggestion(SuggestionModel{uuid.value_or(newUuidString()), originalText, suggestedText, suggestionType,
                                      application, createdAt});
}

} // namespace qw
