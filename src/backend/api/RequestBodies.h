#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace qw {

// Writes one JSON object with its members in the order they are added (QJsonObject sorts).
class OrderedJsonWriter {
public:
    OrderedJsonWriter &add(const QString &key, const QJsonValue &value);
    template<class T>
    OrderedJsonWriter &addIfPresent(const QString &key, const std::optional<T> &value)
    {
        if (value)
            add(key, QJsonValue(*value));
        return *this;
    }
    OrderedJsonWriter &addRaw(const QString &key, const QByteArray &json);
    QByteArray bytes() const { return '{' + m_body + '}'; }

private:
    QByteArray m_body;
};

// Body of the analysis: five strings, always all written.
struct SuggestionRequest {
    QString body;
    QString suggestionGroupId;
    QString suggestionType;
    QString teamId;
    QString application;
    QByteArray toJson() const;
};

struct CreateSuggestionTypeRequest {
    QString typeKey;
    QString name;
    QString description;
    QString category;
    QString promptTemplate;
    QString suggestionTypeGroupId;
    bool isEnabled = true;
    qint64 sortOrder = 0;
    // The group id is written before the template, the reverse of the field order.
    QByteArray toJson() const;
};

struct UpdateSuggestionTypeRequest {
    std::optional<QString> name;
    std::optional<QString> description;
    std::optional<QString> category;
    std::optional<QString> promptTemplate;
    std::optional<QString> icon;
    std::optional<bool> isEnabled;
    std::optional<qint64> sortOrder;
    QByteArray toJson() const; // absent members are left out
};

// Content of the reset answer.
struct ResetSuggestionTypesResponse {
    QString message;
    qint64 count = 0;
    static ResetSuggestionTypesResponse fromJson(const QJsonValue &value);
};

struct CreateProfileRequest {
    QByteArray toJson() const { return QByteArrayLiteral("{}"); }
};
struct UpdateProfileRequest {
    QByteArray toJson() const { return QByteArrayLiteral("{}"); }
};

struct CreateOrganisationRequest {
    QString name;
    std::optional<QString> description;
    QByteArray toJson() const;
};
struct UpdateOrganisationRequest {
    std::optional<QString> name;
    std::optional<QString> description;
    QByteArray toJson() const;
};

// Encoded as an object with one member named after the case, whose value is {}.
enum class TeamStatusRequest { active, suspended, archived };
QByteArray encodeTeamStatus(TeamStatusRequest status);

struct CreateTeamRequest {
    QString name;
    QByteArray toJson() const;
};
struct UpdateTeamRequest {
    std::optional<QString> name;
    std::optional<TeamStatusRequest> teamStatus;
    QByteArray toJson() const;
};

} // namespace qw
