#include "LLM.h"

#include "Json.h"

namespace qw {

const RowSchema<LLMPersistentModel> &LLMPersistentModel::schema()
{
    using S = RowSchema<LLMPersistentModel>;
    using P = LLMPersistentModel;
    // Built once, on first use. The three encrypted columns are the fields that toPersistentModel
    // fills; the row's persistentIdentifier is not a column.
    static const S s(QStringLiteral("LLMPersistentModel"), {
                                                               S::column("uuid", &P::uuid, Storage::Encrypted),
                                                               S::column("pk", &P::pk, Storage::Plain, OnUpdate::Kept),
                                                               S::column("ik", &P::ik, Storage::Plain, OnUpdate::Kept),
                                                               S::column("name", &P::name, Storage::Encrypted),
                                                               S::column("type", &P::type, Storage::Encrypted),
                                                           });
    return s;
}

LLMPersistentModel LLM::toPersistentModel() const
{
    // The identifier is not carried over, so the new row starts without one.
    PersistentModel p;
    p.uuid = encryptedText(model.uuid);
    p.name = encryptedText(model.name);
    p.type = encryptedText(model.type);
    return p;
}

LLM LLM::fromPersistentModel(const PersistentModel &p)
{
    // Model is filled by position and its three fields are all strings, so a swapped order would
    // still compile.
    return LLM(Model{decryptedText(p.uuid), decryptedText(p.name), decryptedText(p.type)},
               identifierOf(p.persistentIdentifier));
}

LLM LLM::encryptedCopy() const
{
    return LLM(Model{encryptedText(model.uuid), encryptedText(model.name), encryptedText(model.type)}, identifier);
}

LLMAPIResponse LLMAPIResponse::fromJson(const QJsonObject &o)
{
    return LLMAPIResponse{json::requireString(o, QStringLiteral("type")),
                          json::requireString(o, QStringLiteral("name"))};
}

LLMAPIResponse LLMAPIResponse::fromJson(const QJsonValue &value) { return fromJson(json::requireObject(value)); }

// The wire sends no separate id, so type serves twice: type "a" with name "B" gives uuid "a", name
// "B", type "a".
LLM LLMAPIResponse::toDomain() const { return LLM(LLMModel{type, name, type}); }

} // namespace qw
