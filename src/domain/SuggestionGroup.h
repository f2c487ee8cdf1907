/*
 * Declares one set of group types that serves two families, told apart by a tag type. The tag is
 * never stored in an object: it supplies the table name and makes the families distinct types, so
 * a SuggestionGroup cannot be passed where a SuggestionTypeGroup is expected. The aliases give
 * each family its usual names. The extern declarations leave code generation to the source file
 * that defines the members.
 */
#pragma once

#include "ModelIdentifier.h"
#include "Schema.h"

#include <QDateTime>
#include <QJsonObject>

namespace qw {

// The suggestion-group and suggestion-type-group families are twins: one set of forms,
// instantiated per family with its own names.
template<class Tag>
struct BasicGroupModel {
    QString uuid;
    QString title;
    QString description;
    QString teamId;
    // Held as a number of its own and copied between the forms; no conversion calculates it from a
    // list.
    qint64 suggestionCount = 0;
    QDateTime createdAt;

    friend bool operator==(const BasicGroupModel &, const BasicGroupModel &) = default;
};

template<class Tag>
struct BasicGroupPersistentModel {
    // This and the next two fields are left absent by toPersistentModel(); fromPersistentModel()
    // reads only this one, to give the value its identifier.
    std::optional<PersistentIdentifier> persistentIdentifier;
    std::optional<QString> pk;
    std::optional<QString> ik;
    QString uuid;
    QString title;
    QString suggestionDescription;
    QString teamId;
    qint64 suggestionCount = 0;
    // Applies to rows built by hand; toPersistentModel() overwrites it with the model's time, even
    // if that is a null QDateTime.
    QDateTime createdAt = QDateTime::currentDateTimeUtc();

    static const RowSchema<BasicGroupPersistentModel> &schema();
    void update(const BasicGroupPersistentModel &other) { schema().update(*this, other); }
};

// Because the base depends on Tag, its constructors have to be inherited through
// EntityValue<Model> and not the bare template name.
template<class Tag>
struct BasicGroup : EntityValue<BasicGroupModel<Tag>> {
    using Model = BasicGroupModel<Tag>;
    using PersistentModel = BasicGroupPersistentModel<Tag>;
    using EntityValue<Model>::EntityValue;

    PersistentModel toPersistentModel() const;
    static BasicGroup fromPersistentModel(const PersistentModel &stored);
};

template<class Tag>
struct BasicGroupAPIResponse {
    std::optional<QString> uuid; // "id"
    QString title;
    QString description;
    QString teamId;
    qint64 suggestionCount = 0;
    QDateTime createdAt;

    static BasicGroupAPIResponse fromJson(const QJsonObject &object);
    static BasicGroupAPIResponse fromJson(const QJsonValue &value);
    QJsonObject toJson() const;
    // A missing "id" gets a fresh upper-case uuid on every call.
    BasicGroup<Tag> toDomain() const;
};

// A tag needs only a static tableName(), which the schema calls when it is first built.
struct SuggestionGroupTag {
    static QString tableName() { return QStringLiteral("SuggestionGroupPersistentModel"); }
};
struct SuggestionTypeGroupTag {
    static QString tableName() { return QStringLiteral("SuggestionTypeGroupPersistentModel"); }
};

using SuggestionGroupModel = BasicGroupModel<SuggestionGroupTag>;
using SuggestionGroupPersistentModel = BasicGroupPersistentModel<SuggestionGroupTag>;
using SuggestionGroup = BasicGroup<SuggestionGroupTag>;
using SuggestionGroupAPIResponse = BasicGroupAPIResponse<SuggestionGroupTag>;

using SuggestionTypeGroupModel = BasicGroupModel<SuggestionTypeGroupTag>;
using SuggestionTypeGroupPersistentModel = BasicGroupPersistentModel<SuggestionTypeGroupTag>;
using SuggestionTypeGroup = BasicGroup<SuggestionTypeGroupTag>;
using SuggestionTypeGroupAPIResponse = BasicGroupAPIResponse<SuggestionTypeGroupTag>;

// Stops other translation units from instantiating these members themselves. Each line needs a
// matching instantiation in the source file.
extern template struct BasicGroupPersistentModel<SuggestionGroupTag>;
extern template struct BasicGroup<SuggestionGroupTag>;
extern template struct BasicGroupAPIResponse<SuggestionGroupTag>;
extern template struct BasicGroupPersistentModel<SuggestionTypeGroupTag>;
extern template struct BasicGroup<SuggestionTypeGroupTag>;
extern template struct BasicGroupAPIResponse<SuggestionTypeGroupTag>;

} // namespace qw
