/*
 * Serialises the request types into compact JSON with a fixed member order and parses the answer
 * to a reset. Each toJson chains calls on an OrderedJsonWriter, which collects "key":value pairs
 * as text and puts the braces on at the end. Required fields go through add, optional ones through
 * addIfPresent, and values that are already JSON through addRaw.
 */
#include "RequestBodies.h"

#include "domain/Json.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace qw {

OrderedJsonWriter &OrderedJsonWriter::add(const QString &key, const QJsonValue &value)
{
    // Serialise through a one-element array so strings are escaped as JSON requires.
    QByteArray item = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // Strips the array's brackets: the string a"b is serialised as ["a\"b"], and dropping the
    // first and last byte leaves "a\"b" with its quotes and escape.
    return addRaw(key, item.mid(1, item.size() - 2));
}

// Inserts the value without checking or escaping it, so it must already be valid JSON. Only the
// key is escaped. Repeated keys are not detected and would be written twice.
OrderedJsonWriter &OrderedJsonWriter::addRaw(const QString &key, const QByteArray &json)
{
    QByteArray name = QJsonDocument(QJsonArray{key}).toJson(QJsonDocument::Compact);
    // An empty body means no member has been written yet. Any added member leaves at least a
    // quoted key and a colon, so the comma lands between members only.
    if (!m_body.isEmpty())
        m_body += ',';
    m_body += name.mid(1, name.size() - 2) + ':' + json;
    return *this;
}

QByteArray SuggestionRequest::toJson() const
{
    return OrderedJsonWriter()
        .add(QStringLiteral("body"), body)
        .add(QStringLiteral("suggestion_group_id"), suggestionGroupId)
        .add(QStringLiteral("suggestion_type"), suggestionType)
        .add(QStringLiteral("team_id"), teamId)
        .add(QStringLiteral("application"), application)
        .bytes();
}

// All eight members are written, including empty strings and the defaults true and 0.
QByteArray CreateSuggestionTypeRequest::toJson() const
{
    return OrderedJsonWriter()
        .add(QStringLiteral("type_key"), typeKey)
        .add(QStringLiteral("name"), name)
        .add(QStringLiteral("description"), description)
        .add(QStringLiteral("category"), category)
        .add(QStringLiteral("suggestion_type_group_id"), suggestionTypeGroupId)
        .add(QStringLiteral("prompt_template"), promptTemplate)
        .add(QStringLiteral("is_enabled"), isEnabled)
        .add(QStringLiteral("sort_order"), sortOrder)
        .bytes();
}

// An unset member is omitted, while one set to an empty string is written as "". With only
// isEnabled set to false the result is {"is_enabled":false}.
QByteArray UpdateSuggestionTypeRequest::toJson() const
{
    return OrderedJsonWriter()
        .addIfPresent(QStringLiteral("name"), name)
        .addIfPresent(QStringLiteral("description"), description)
        .addIfPresent(QStringLiteral("category"), category)
        .addIfPresent(QStringLiteral("prompt_template"), promptTemplate)
        .addIfPresent(QStringLiteral("icon"), icon)
        .addIfPresent(QStringLiteral("is_enabled"), isEnabled)
        .addIfPresent(QStringLiteral("sort_order"), sortOrder)
        .bytes();
}

ResetSuggestionTypesResponse ResetSuggestionTypesResponse::fromJson(const QJsonValue &value)
{
    const QJsonObject o = json::requireObject(value);
    ResetSuggestionTypesResponse r;
    r.message = json::requireString(o, QStringLiteral("message"));
    r.count = json::requireInt64(o, QStringLiteral("count"));
    return r;
}

// The name is written even when empty; only the description can be missing.
QByteArray CreateOrganisationRequest::toJson() const
{
    return OrderedJsonWriter()
        .add(QStringLiteral("name"), name)
        .addIfPresent(QStringLiteral("description"), description)
        .bytes();
}

QByteArray UpdateOrganisationRequest::toJson() const
{
    return OrderedJsonWriter()
        .addIfPresent(QStringLiteral("name"), name)
        .addIfPresent(QStringLiteral("description"), description)
        .bytes();
}

QByteArray encodeTeamStatus(TeamStatusRequest status)
{
    // The last branch covers archived by elimination, so a case added to the enum would be encoded
    // as "archived" until it gets its own test here.
    const char *name = status == TeamStatusRequest::active      ? "active"
                       : status == TeamStatusRequest::suspended ? "suspended"
                                                                : "archived";
    // For suspended this gives {"suspended":{}}. The empty object is passed raw because it is
    // already JSON.
    return OrderedJsonWriter().addRaw(QString::fromLatin1(name), QByteArrayLiteral("{}")).bytes();
}

QByteArray CreateTeamRequest::toJson() const { return OrderedJsonWriter().add(QStringLiteral("name"), name).bytes(); }

QByteArray UpdateTeamRequest::toJson() const
{
    OrderedJsonWriter writer;
    writer.addIfPresent(QStringLiteral("name"), name);
    if (teamStatus)
        writer.addRaw(QStringLiteral("team_status"), encodeTeamStatus(*teamStatus));
    return writer.bytes();
}

} // namespace qw
