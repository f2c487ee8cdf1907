#pragma once

#include "ModelIdentifier.h"
#include "Schema.h"

#include <QDateTime>
#include <QJsonObject>

namespace qw {

// One rewrite the backend produced.
struct SuggestionModel {
    QString uuid;
    QString originalText;
    QString suggestedText;
    QString suggestionType; // the applied type's typeKey
    QString application;
    QDateTime createdAt;

    friend bool operator==(const SuggestionModel &, const SuggestionModel &) = default;
};

struct SuggestionPersistentModel {
    std::optional<PersistentIdentifier> persistentIdentifier;
    std::optional<QString> pk;
    std::optional<QString> ik;
    QString uuid;
    QString originalText;
    QString suggestedText;
    QString suggestionType;
    QString application;
    QDateTime createdAt = QDateTime::currentDateTimeUtc();

    static const RowSchema<SuggestionPersistentModel> &schema();
    void update(const SuggestionPersistentModel &other) { schema().update(*this, other); }
};

struct Suggestion : EntityValue<SuggestionModel> {
    using Model = SuggestionModel;
    using PersistentModel = SuggestionPersistentModel;
    using EntityValue::EntityValue;

    PersistentModel toPersistentModel() const; // throws StringEncryptionError without a key
    static Suggestion fromPersistentModel(const PersistentModel &stored);
};

struct SuggestionAPIResponse {
    std::optional<QString> uuid; // "id"
    QString originalText;
    QString suggestedText;
    QString suggestionType;
    QString application;
    QDateTime createdAt;

    static SuggestionAPIResponse fromJson(const QJsonObject &object); // throws DecodeError
    static SuggestionAPIResponse fromJson(const QJsonValue &value);
    QJsonObject toJson() const; // the wire form, for fixtures
    // A missing "id" gets a fresh upper-case uuid on every call.
    Suggestion toDomain() const;
};

} // namespace qw
