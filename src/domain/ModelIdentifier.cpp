/*
 * Gives stored rows an identity that can be hashed, shown as text and written to JSON, and
 * supplies the domain error texts and default entity ids. A ModelIdentifier wraps a
 * PersistentIdentifier, and hashing, id() and the JSON form all rest on that inner pair of entity
 * name and row.
 */
#include "ModelIdentifier.h"

#include "Json.h"
#include "core/Helpers.h"

namespace qw {

size_t qHash(const PersistentIdentifier &id, size_t seed) noexcept { return qHashMulti(seed, id.entityName, id.rowId); }

size_t qHash(const ModelIdentifier &id, size_t seed) noexcept { return qHash(id.persistentIdentifier, seed); }

QString ModelIdentifier::id() const
{
    // The cast makes the hash signed, so the text may contain a minus sign.
    return QStringLiteral("identifier_%1_%2")
        .arg(persistentIdentifier.entityName)
        .arg(static_cast<qint64>(qHash(persistentIdentifier)));
}

QJsonObject ModelIdentifier::toJson() const
{
    return QJsonObject{{QStringLiteral("persistentIdentifier"),
                        QJsonObject{{QStringLiteral("entity"), persistentIdentifier.entityName},
                                    {QStringLiteral("row"), persistentIdentifier.rowId}}}};
}

ModelIdentifier ModelIdentifier::fromJson(const QJsonObject &object)
{
    const QString key = QStringLiteral("persistentIdentifier");
    // Called outside nested because its error already names the key; inside, the key would appear
    // twice. A missing row, by contrast, is reported as "persistentIdentifier.row".
    const QJsonValue value = json::requireValue(object, key);
    const QJsonObject inner = json::nested(key, [&] { return json::requireObject(value); });
    return json::nested(key, [&] {
        return ModelIdentifier(PersistentIdentifier{json::requireString(inner, QStringLiteral("entity")),
                                                    json::requireInt64(inner, QStringLiteral("row"))});
    });
}

namespace {
QString describe(DomainError::Kind kind)
{
    switch (kind) {
    case DomainError::Kind::faultyOrMissingIdentifier: return QStringLiteral("faultyOrMissingIdentifier");
    case DomainError::Kind::mappingFailed: return QStringLiteral("mappingFailed");
    case DomainError::Kind::apiMappingFailed: return QStringLiteral("apiMappingFailed");
    }
    return {};
}
} // namespace

DomainError::DomainError(Kind kind) : Error(describe(kind)), m_kind(kind) {}

QString defaultEntityId(const QString &uuid, const std::optional<ModelIdentifier> &identifier)
{
    // A QString always converts to UTF-8, so the fallback is only a guard.
    const QString digest = sha512Hex(uuid);
    // The digest depends on the uuid alone, so equal uuids get equal ids whatever identifier is
    // passed.
    if (!digest.isEmpty())
        return digest;
    return identifier ? identifier->id() : newUuidString();
}

} // namespace qw
