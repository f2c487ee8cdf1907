/*
 * Declares the forms a language model takes: plain value, stored row, domain entity and wire
 * response. LLM stands in the middle and converts to and from the row, while the response converts
 * only towards it.
 */
#pragma once

#include "ModelIdentifier.h"
#include "Schema.h"

#include <QJsonObject>

namespace qw {

// A language model by type and display name; never stored at present.
struct LLMModel {
    QString uuid; // equal to type for records from the wire
    QString name;
    QString type;

    friend bool operator==(const LLMModel &, const LLMModel &) = default;
};

struct LLMPersistentModel {
    // Left empty by toPersistentModel; fromPersistentModel derives the entity's identifier from
    // it.
    std::optional<PersistentIdentifier> persistentIdentifier;
    QString uuid;
    std::optional<QString> pk;
    std::optional<QString> ik;
    QString name;
    QString type;

    static const RowSchema<LLMPersistentModel> &schema();
    void update(const LLMPersistentModel &other) { schema().update(*this, other); }
};

struct LLM : EntityValue<LLMModel> {
    using Model = LLMModel;
    using PersistentModel = LLMPersistentModel;
    using EntityValue::EntityValue;

    PersistentModel toPersistentModel() const;
    static LLM fromPersistentModel(const PersistentModel &stored);
    LLM encryptedCopy() const;
};

struct LLMAPIResponse {
    QString type;
    QString name;

    static LLMAPIResponse fromJson(const QJsonObject &object);
    // Takes a value of any JSON type and throws a DecodeError under "$" unless it is an object.
    static LLMAPIResponse fromJson(const QJsonValue &value);
    LLM toDomain() const;
};

} // namespace qw
