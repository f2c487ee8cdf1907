#pragma once

#include "domain/Json.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonValue>
#include <QList>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>

namespace qw {

namespace wire {
// Strict readers for the envelope and page numbers: missing, null and wrong types fail.
qint64 requireInteger(const QJsonObject &object, const QString &key);
bool requireBool(const QJsonObject &object, const QString &key);
QJsonArray requireArray(const QJsonObject &object, const QString &key);
QJsonValue requireValue(const QJsonObject &object, const QString &key);
QJsonObject requireObject(const QJsonValue &value, const QString &key);
} // namespace wire

// The parts of the backend's envelope besides its content.
struct ResponseEnvelopeInfo {
    qint64 statusCode = 0;
    std::optional<QString> message;
    std::optional<QString> error;
    bool success = false;
};

// Checks the envelope strictly and returns its "content" value; the other members are read
// and dropped. Throws DecodeError naming the key.
QJsonValue decodeEnvelopeContent(const QByteArray &body, ResponseEnvelopeInfo *info = nullptr);

// The content of a 2xx body, decoded by `decodeContent`. "success" is not looked at: only
// the HTTP status decides.
template <class T>
T decodeResponseContent(const QByteArray &body, const std::function<T(const QJsonValue &)> &decodeContent)
{
    return decodeContent(decodeEnvelopeContent(body));
}

// The backend's paged list.
template <class T>
struct PaginatedResponse {
    QList<T> items;
    qint64 total = 0;
    qint64 offset = 0;
    qint64 limit = 0;

    static PaginatedResponse fromJson(const QJsonValue &value,
                                      const std::function<T(const QJsonValue &)> &decodeItem)
    {
        const QJsonObject object = wire::requireObject(value, QStringLiteral("content"));
        PaginatedResponse page;
        const QJsonArray items = wire::requireArray(object, QStringLiteral("items"));
        for (const QJsonValue &item : items)
            page.items.append(decodeItem(item));
        page.total = wire::requireInteger(object, QStringLiteral("total"));
        page.offset = wire::requireInteger(object, QStringLiteral("offset"));
        page.limit = wire::requireInteger(object, QStringLiteral("limit"));
        return page;
    }

    auto mapToDomain() const
    {
        QList<decltype(std::declval<const T &>().toDomain())> values;
        values.reserve(items.size());
        for (const T &item : items)
            values.append(item.toDomain());
        return values;
    }
};

// The same list without the paging numbers.
template <class T>
struct ListResponse {
    QList<T> items;

    static ListResponse fromJson(const QJsonValue &value, const std::function<T(const QJsonValue &)> &decodeItem)
    {
        const QJsonObject object = wire::requireObject(value, QStringLiteral("content"));
        ListResponse list;
        for (const QJsonValue &item : wire::requireArray(object, QStringLiteral("items")))
            list.items.append(decodeItem(item));
        return list;
    }

    auto mapToDomain() const
    {
        QList<decltype(std::declval<const T &>().toDomain())> values;
        for (const T &item : items)
            values.append(item.toDomain());
        return values;
    }
};

// Wire dates of the API: "yyyy-MM-dd'T'HH:mm:ss.SSSSSSXXXXX" (six fraction digits, offset or Z).
std::optional<QDateTime> parseAPIDate(const QString &text);
QString formatAPIDate(const QDateTime &date);   // UTC with "Z"

} // namespace qw
