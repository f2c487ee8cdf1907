/*
 * Reads the backend's JSON strictly and converts its date format in both directions. The wire
 * helpers build on requireValue and report a bad field as a DecodeError that carries the key.
 * decodeEnvelopeContent uses them to check the wrapper around a response before handing out its
 * content. Dates work differently: text that does not fit gives nullopt, and the caller decides
 * what that means.
 */
#include "ResponseDecoding.h"

#include <QJsonDocument>
#include <QRegularExpression>

namespace qw {

namespace wire {

// Missing and null are separate failures, so the error tells which of the two the backend sent.
QJsonValue requireValue(const QJsonObject &object, const QString &key)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd())
        throw DecodeError(key, QStringLiteral("key is missing"));
    if (it->isNull())
        throw DecodeError(key, QStringLiteral("value is null"));
    return *it;
}

qint64 requireInteger(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = requireValue(object, key);
    if (!value.isDouble())
        throw DecodeError(key, QStringLiteral("expected an integer"));
    const double d = value.toDouble();
    // JSON numbers are read as doubles, which hold every integer only up to 2^53. So 3.0 passes as
    // 3, while 3.5 and anything beyond that bound in either direction fail.
    if (std::floor(d) != d || std::abs(d) > 9007199254740992.0)
        throw DecodeError(key, QStringLiteral("expected an integer"));
    return static_cast<qint64>(d);
}

bool requireBool(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = requireValue(object, key);
    if (!value.isBool())
        throw DecodeError(key, QStringLiteral("expected a boolean"));
    return value.toBool();
}

QJsonArray requireArray(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = requireValue(object, key);
    if (!value.isArray())
        throw DecodeError(key, QStringLiteral("expected an array"));
    return value.toArray();
}

QJsonObject requireObject(const QJsonValue &value, const QString &key)
{
    // An undefined value, as from looking up an absent key, is reported like null.
    if (value.isNull() || value.isUndefined())
        throw DecodeError(key, QStringLiteral("value is null"));
    if (!value.isObject())
        throw DecodeError(key, QStringLiteral("expected an object"));
    return value.toObject();
}

} // namespace wire

QJsonValue decodeEnvelopeContent(const QByteArray &body, ResponseEnvelopeInfo *info)
{
    const QJsonObject envelope = json::parseObject(body);
    const auto content = envelope.constFind(QStringLiteral("content"));
    // Only a missing key fails here; a null content passes through for the caller to judge.
    if (content == envelope.constEnd())
        throw DecodeError(QStringLiteral("content"), QStringLiteral("key is missing"));
    ResponseEnvelopeInfo read;
    read.statusCode = wire::requireInteger(envelope, QStringLiteral("status_code"));
    read.message = json::optionalString(envelope, QStringLiteral("message"));
    read.error = json::optionalString(envelope, QStringLiteral("error"));
    read.success = wire::requireBool(envelope, QStringLiteral("success"));
    // Filled only after every field has decoded, so a throw leaves the caller's struct untouched.
    // A null pointer means the caller does not want these fields.
    if (info)
        *info = read;
    return *content;
}

std::optional<QDateTime> parseAPIDate(const QString &text)
{
    // Exactly six fraction digits and a zone are required. The pattern is compiled once, on first
    // use.
    static const QRegularExpression form(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})\.(\d{6})(Z|([+-])(\d{2}):(\d{2}))$)"));
    const auto m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // QTime holds milliseconds, so the last three digits are cut, not rounded: ".123999" gives
    // 123.
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(),
                     m.captured(7).left(3).toInt());
    // The pattern checks digits only; this refuses month 13 or 30 February.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    int offset = 0;
    if (m.captured(8) != QLatin1String("Z")) {
        const int hours = m.captured(10).toInt(), minutes = m.captured(11).toInt();
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        // Seconds east of UTC: "+02:30" gives 9000 and "-05:00" gives -18000.
        offset = (hours * 3600 + minutes * 60) * (m.captured(9) == QLatin1String("-") ? -1 : 1);
    }
    const QDateTime result(date, time, Qt::OffsetFromUTC, offset);
    if (!result.isValid())
        return std::nullopt;
    return result.toUTC();
}

// The appended zeros fill the six digits that parseAPIDate demands: 678 ms is written as
// ".678000Z".
QString formatAPIDate(const QDateTime &date)
{
    const QDateTime utc = date.toUTC();
    return utc.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz")) + QStringLiteral("000Z");
}

} // namespace qw
