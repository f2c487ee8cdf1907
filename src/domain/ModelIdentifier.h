#pragma once

#include "core/Error.h"

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <concepts>
#include <optional>

namespace qw {

// The store's identity of one stored object: its class (table) and row id.
struct PersistentIdentifier {
    QString entityName;
    qint64 rowId = 0;

    friend bool operator==(const PersistentIdentifier &, const PersistentIdentifier &) = default;
};
size_t qHash(const PersistentIdentifier &id, size_t seed = 0) noexcept;

// The identity of a stored object as entity values carry it.
struct ModelIdentifier {
    PersistentIdentifier persistentIdentifier;

    ModelIdentifier() = default;
    explicit ModelIdentifier(PersistentIdentifier id) : persistentIdentifier(std::move(id)) {}

    // "identifier_<entity>_<hash>"; meaningful within one run only.
    QString id() const;
    QJsonObject toJson() const;
    static ModelIdentifier fromJson(const QJsonObject &object); // throws DecodeError

    friend bool operator==(const ModelIdentifier &, const ModelIdentifier &) = default;
};
size_t qHash(const ModelIdentifier &id, size_t seed = 0) noexcept;

// The identifier a value read from the store carries (absent for an object never stored).
inline std::optional<ModelIdentifier> identifierOf(const std::optional<PersistentIdentifier> &id)
{
    return id ? std::optional<ModelIdentifier>(ModelIdentifier(*id)) : std::nullopt;
}

// Errors of the entity layer; nothing raises them at present.
class DomainError : public Error {
public:
    enum class Kind { faultyOrMissingIdentifier, mappingFailed, apiMappingFailed };
    explicit DomainError(Kind kind);
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// Default identity of every entity value: the hex SHA-512 of the record's uuid.
QString defaultEntityId(const QString &uuid, const std::optional<ModelIdentifier> &identifier);

// Base of the entity values: the optional store identity and the plain record.
template<class M>
struct EntityValue {
    std::optional<ModelIdentifier> identifier;
    M model;

    EntityValue() = default;
    explicit EntityValue(M m, std::optional<ModelIdentifier> id = std::nullopt)
        : identifier(std::move(id)), model(std::move(m))
    {}

    QString id() const { return defaultEntityId(model.uuid, identifier); }

    friend bool operator==(const EntityValue &, const EntityValue &) = default;
};

// The interfaces every family follows.
template<class M>
concept Model = std::equality_comparable<M> && requires(const M m)
{
    {
        m.uuid
        } -> std::convertible_to<QString>;
};

template<class P>
concept UpdatablePersistentModel = requires(P p, const P other)
{
    {
        other.uuid
        } -> std::convertible_to<QString>;
    {
        other.pk
        } -> std::convertible_to<std::optional<QString>>;
    {
        other.ik
        } -> std::convertible_to<std::optional<QString>>;
    {
        other.persistentIdentifier
        } -> std::convertible_to<std::optional<PersistentIdentifier>>;
    p.update(other);
    P::schema();
};

template<class T>
concept Domain = requires(const T v, const typename T::PersistentModel p, typename T::Model m)
{
    requires Model<typename T::Model>;
    requires UpdatablePersistentModel<typename T::PersistentModel>;
    {
        v.identifier
        } -> std::convertible_to<std::optional<ModelIdentifier>>;
    {
        v.model
        } -> std::convertible_to<typename T::Model>;
    {
        v.id()
        } -> std::convertible_to<QString>;
    T(m);
    T(m, std::optional<ModelIdentifier>{});
    {
        v.toPersistentModel()
        } -> std::same_as<typename T::PersistentModel>;
    {
        T::fromPersistentModel(p)
        } -> std::same_as<T>;
};

template<class R>
concept APIResponse = requires(const R r, const QJsonObject o, const QJsonValue v)
{
    {
        R::fromJson(o)
        } -> std::same_as<R>;
    {
        R::fromJson(v)
        } -> std::same_as<R>;
    {r.toDomain()};
};

} // namespace qw
