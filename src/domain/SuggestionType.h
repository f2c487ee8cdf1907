#pragma once

#include "ModelIdentifier.h"
#include "Schema.h"

#include <QDateTime>
#include <QJsonObject>

namespace qw {

// A named prompt template.
struct SuggestionTypeModel {
    QString uuid;
    QString typeKey;
    QString name;
    QString description;
    QString category;
    QString promptTemplate;
    // Links to a group by its id alone; nothing here checks that such a group exists.
    QString suggestionTypeGroupId;
    bool isDefault = false;
    bool isEnabled = true;
    qint64 sortOrder = 0;
    // Absent means unknown: unlike the row types that default to the current time, no clock value
    // is filled in here.
    std::optional<QDateTime> createdAt;
    std::optional<QDateTime> updatedAt;

    friend bool operator==(const SuggestionTypeModel &, const SuggestionTypeModel &) = default;
};

struct SuggestionTypePersistentModel {
    std::optional<PersistentIdentifier> persistentIdentifier;
    std::optional<QString> pk;
    std::optional<QString> ik;
    QString uuid;
    QString typeKey;
    QString name;
    QString descriptionText;
    QString category;
    QString promptTemplate;
    QString suggestionTypeGroupId;
    QString icon; // no conversion writes it
    bool isDefault = false;
    bool isEnabled = true;
    qint64 sortOrder = 0;
    std::optional<QDateTime> createdAt;
    std::optional<QDateTime> updatedAt;

    static const RowSchema<SuggestionTypePersistentModel> &schema();
    void update(const SuggestionTypePersistentModel &other) { schema().update(*this, other); }
};

struct SuggestionType : EntityValue<SuggestionTypeModel> {
    using Model = SuggestionTypeModel;
    using PersistentModel = SuggestionTypePersistentModel;
    using EntityValue::EntityValue;

    // Marks where the user's text goes in a prompt template.
    static const QString &textPlaceholder();

    // The accessors return copies, which are cheap because QString shares its data until one side
    // is changed.
    QString id() const { return model.uuid; }
    QString displayName() const { return model.name; }
    QString displayDescription() const { return model.description; }

    PersistentModel toPersistentModel() const;
    static SuggestionType fromPersistentModel(const PersistentModel &stored);
};

struct SuggestionTypeAPIResponse {
    QString id;
    QString typeKey;
    QString name;
    QString description;
    QString category;
    QString promptTemplate;
    QString suggestionTypeGroupId;
    QString icon;
    bool isDefault = false;
    // Starts as false where the model and the row start as true. The difference shows only in a
    // response built by hand, because fromJson() requires "is_enabled" and overwrites it.
    bool isEnabled = false;
    qint64 sortOrder = 0;
    QString createdAt;
    std::optional<QString> updatedAt;

    static SuggestionTypeAPIResponse fromJson(const QJsonObject &object);
    static SuggestionTypeAPIResponse fromJson(const QJsonValue &value);
    QJsonObject toJson() const;
    // Time stamps need a fraction; a text that does not parse gives an absent time stamp.
    SuggestionType toDomain() const;
};

} // namespace qw
