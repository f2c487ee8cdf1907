/*
 * Templates that turn a response body into typed values and then into domain objects.
 * decodeResponseContent strips the envelope; the page and list types decode the content inside it
 * through the shared wire::decodeItems, and mapToDomain converts the result. Decoding stops at the
 * first element that fails, so a caller gets a complete list or an exception.
 */
#pragma once

#include "domain/Json.h"
#include "domain/Response.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonValue>
#include <QList>

#include <functional>

namespace qw {

// The content of a 2xx body decoded as the backend's envelope. "success", "status_code",
// "message" and "error" are read for their shape only: the HTTP status decides success.
template<class T>
T decodeResponseContent(const QByteArray &body, const std::function<T(const QJsonValue &)> &decodeContent)
{
    return Response<T>::fromBytes(body, decodeContent).content;
}

// For a T that Response can decode without being given a function.
template<class T>
T decodeResponseContent(const QByteArray &body)
{
    return Response<T>::fromBytes(body).content;
}

namespace wire {
// "items" of a page or list: every element decoded, failures named "items[i].<key>".
template<class T>
QList<T> decodeItems(const QJsonObject &object, const std::function<T(const QJsonValue &)> &decodeItem)
{
    const QString key = QStringLiteral("items");
    const QJsonValue value = json::requireValue(object, key);
    if (!value.isArray())
        throw DecodeError(key, QStringLiteral("expected an array"));
    QList<T> items;
    const QJsonArray array = value.toArray();
    // The index goes into the error path, so a bad third element is reported under "items[2]". An
    // empty array gives an empty list.
    for (qsizetype i = 0; i < array.size(); ++i)
        items.append(json::nested(QStringLiteral("items[%1]").arg(i), [&] { return decodeItem(array.at(i)); }));
    return items;
}
} // namespace wire

// The backend's paged list.
template<class T>
struct PaginatedResponse {
    QList<T> items;
    // The three paging numbers are stored as sent and are not compared with the size of items.
    qint64 total = 0;
    qint64 offset = 0;
    qint64 limit = 0;

    static PaginatedResponse fromJson(const QJsonValue &value, const std::function<T(const QJsonValue &)> &decodeItem)
    {
        const QJsonObject object = json::requireObject(value);
        PaginatedResponse page;
        // Items are decoded first, so when both an item and a paging number are bad, the item's
        // error is the one thrown.
        page.items = wire::decodeItems<T>(object, decodeItem);
        page.total = json::requireInt64(object, QStringLiteral("total"));
        page.offset = json::requireInt64(object, QStringLiteral("offset"));
        page.limit = json::requireInt64(object, QStringLiteral("limit"));
        return page;
    }
    // Needs a static T::fromJson, but only if this overload is called; other element types can
    // pass their own decoder.
    static PaginatedResponse fromJson(const QJsonValue &value)
    {
        return fromJson(value, [](const QJsonValue &v) { return T::fromJson(v); });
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
template<class T>
struct ListResponse {
    QList<T> items;

    static ListResponse fromJson(const QJsonValue &value, const std::function<T(const QJsonValue &)> &decodeItem)
    {
        // An object without "items" fails; extra keys, paging numbers included, are ignored.
        return ListResponse{wire::decodeItems<T>(json::requireObject(value), decodeItem)};
    }
    static ListResponse fromJson(const QJsonValue &value)
    {
        return fromJson(value, [](const QJsonValue &v) { return T::fromJson(v); });
    }

    auto mapToDomain() const
    {
        QList<decltype(std::declval<const T &>().toDomain())> values;
        for (const T &item : items)
            values.append(item.toDomain());
        return values;
    }
};

} // namespace qw
