#pragma once

#include "Json.h"

#include <QByteArray>
#include <functional>

namespace qw {

// The backend's envelope around every reply body. A well-formed envelope is accepted
// whatever it says ("success": false included); only its shape is checked.
template<class T>
struct Response {
    T content;
    qint64 status_code = 0;
    std::optional<QString> message;
    std::optional<QString> error;
    bool success = false;

    using ContentDecoder = std::function<T(const QJsonValue &)>;

    // Keys in declaration order, stopping at the first failure; content errors are
    // reported as "content.<key>".
    static Response fromJson(const QJsonObject &object, const ContentDecoder &decodeContent)
    {
        const QString contentKey = QStringLiteral("content");
        const QJsonValue content = json::requireValue(object, contentKey);
        Response r{json::nested(contentKey, [&] { return decodeContent(content); }), 0, std::nullopt, std::nullopt,
                   false};
        r.status_code = json::requireInt64(object, QStringLiteral("status_code"));
        r.message = json::optionalString(object, QStringLiteral("message"));
        r.error = json::optionalString(object, QStringLiteral("error"));
        r.success = json::requireBool(object, QStringLiteral("success"));
        return r;
    }
    static Response fromJson(const QJsonObject &object)
    {
        return fromJson(object, [](const QJsonValue &v) { return T::fromJson(v); });
    }
    static Response fromBytes(const QByteArray &body, const ContentDecoder &decodeContent)
    {
        return fromJson(json::parseObject(body), decodeContent);
    }
    static Response fromBytes(const QByteArray &body) { return fromJson(json::parseObject(body)); }
};

} // namespace qw
