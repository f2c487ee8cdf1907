/*
 * Writes the credential record as compact JSON and reads it back, so the two methods must agree on
 * every key. Reading is strict about the ids, names, access token and dates, and lenient about the
 * e-mail, refresh token and photo.
 */
#include "UserAPIResponse.h"

#include "Json.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace qw {

QByteArray UserAPIResponse::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), id);
    o.insert(QStringLiteral("firstName"), firstName);
    o.insert(QStringLiteral("lastName"), lastName);
    if (email)
        o.insert(QStringLiteral("email"), *email);
    if (photoURL)
        o.insert(QStringLiteral("photoURL"), *photoURL);
    o.insert(QStringLiteral("accessToken"), accessToken);
    if (refreshToken)
        o.insert(QStringLiteral("refreshToken"), *refreshToken);
    // The date keys use underscores, unlike the camel-case keys above; a change here must be made
    // in fromJson too. Fractions of a second are lost, so a record read back can differ from the
    // one written.
    o.insert(QStringLiteral("created_at"), formatIsoSeconds(createdAt));
    o.insert(QStringLiteral("updated_at"), formatIsoSeconds(updatedAt));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

namespace {
// Fails in two steps: the key must hold a string, and that string must parse as a date. No
// substitute date is used, so a damaged record is refused.
QDateTime requireDate(const QJsonObject &o, const QString &key)
{
    const QString text = json::requireString(o, key);
    auto date = parseIsoSeconds(text);
    if (!date)
        throw DecodeError(key, QStringLiteral("not an ISO 8601 date-time"));
    return *date;
}
} // namespace

UserAPIResponse UserAPIResponse::fromJson(const QByteArray &bytes)
{
    const QJsonObject o = json::parseObject(bytes);
    // Filled locally and returned at the end, so an exception midway leaves the caller without a
    // half-read record.
    UserAPIResponse r;
    r.id = json::requireString(o, QStringLiteral("id"));
    r.firstName = json::requireString(o, QStringLiteral("firstName"));
    r.lastName = json::requireString(o, QStringLiteral("lastName"));
    r.email = json::optionalString(o, QStringLiteral("email"));
    r.accessToken = json::requireString(o, QStringLiteral("accessToken"));
    r.refreshToken = json::optionalString(o, QStringLiteral("refreshToken"));
    r.photoURL = json::optionalString(o, QStringLiteral("photoURL"));
    r.createdAt = requireDate(o, QStringLiteral("created_at"));
    r.updatedAt = requireDate(o, QStringLiteral("updated_at"));
    return r;
}

} // namespace qw
