/*
 * Reads JSON fields strictly and converts dates between text and UTC instants. The readers throw a
 * DecodeError carrying the key, or "$" when the value as a whole is wrong, which a caller can
 * rename with nested. The date parsers are thin wrappers that choose whether parseInternetDate
 * demands or forbids a fraction; they return nothing on bad text, and requireNetworkDate turns
 * that into a DecodeError.
 */
#include "Json.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QVariant>
#include <cmath>

namespace qw {

namespace json {
namespace {
QString typeMismatch(const QJsonValue &value, const char *expected)
{
    // Null gets its own wording, so the message tells an empty field from one of the wrong type.
    return value.isNull() ? QStringLiteral("value is null")
                          : QStringLiteral("expected %1").arg(QLatin1String(expected));
}
} // namespace

QJsonValue requireValue(const QJsonObject &object, const QString &key)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd() || it->isUndefined())
        throw DecodeError(key, QStringLiteral("key is missing"));
    if (it->isNull())
        throw DecodeError(key, QStringLiteral("value is null"));
    return *it;
}

QString requireString(const QJsonObject &object, const QString &key)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd() || it->isUndefined())
        throw DecodeError(key, QStringLiteral("key is missing"));
    if (!it->isString())
        throw DecodeError(key, typeMismatch(*it, "a string"));
    return it->toString();
}

std::optional<QString> optionalString(const QJsonObject &object, const QString &key)
{
    const auto it = object.constFind(key);
    // Only a missing or null key reads as absent; an empty string is returned as a present value.
    if (it == object.constEnd() || it->isNull() || it->isUndefined())
        return std::nullopt;
    if (!it->isString())
        throw DecodeError(key, QStringLiteral("expected a string"));
    return it->toString();
}

qint64 requireInt64(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = requireValue(object, key);
    if (!value.isDouble())
        throw DecodeError(key, QStringLiteral("expected an integer"));
    const QVariant v = value.toVariant();
    // Integers are taken from the variant because a double is exact only up to 2^53:
    // 9007199254740993 would turn into 9007199254740992.
    if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int)
        return v.toLongLong();
    const double d = value.toDouble();
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (!std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
        throw DecodeError(key, QStringLiteral("expected an integer"));
    // The range test has to come first, since casting a double that does not fit is undefined. A
    // double of 5.0 gives 5, while 5.5 has thrown above.
    return static_cast<qint64>(d);
}

bool requireBool(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = requireValue(object, key);
    if (!value.isBool())
        throw DecodeError(key, QStringLiteral("expected a boolean"));
    return value.toBool();
}

QJsonObject requireObject(const QJsonValue &value)
{
    if (!value.isObject())
        throw DecodeError(QStringLiteral("$"), typeMismatch(value, "an object"));
    return value.toObject();
}

QJsonObject parseObject(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw DecodeError(QStringLiteral("$"), error.errorString());
    // An array at the top level is valid JSON and passes the parse check, so it needs this
    // separate test.
    if (!doc.isObject())
        throw DecodeError(QStringLiteral("$"), QStringLiteral("expected an object"));
    return doc.object();
}
} // namespace json

std::optional<QDateTime> parseInternetDate(const QString &text, Fraction fraction)
{
    // Groups 1 to 6 are date and time, 7 the fraction digits, 8 the whole zone, and 9 to 11 the
    // offset's sign, hours and minutes, which are filled only when the zone is not "Z".
    static const QRegularExpression form(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d{1,9}))?(Z|([+-])(\d{2}):(\d{2}))$)"));
    const auto m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const bool hasFraction = m.capturedLength(7) > 0;
    if (hasFraction != (fraction == Fraction::Required))
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // Digits past the third are cut, not rounded, and short fractions are padded on the right: "5"
    // gives 500 ms, "05" gives 50 and "123987" gives 123.
    const int ms = hasFraction ? m.captured(7).left(3).leftJustified(3, QLatin1Char('0')).toInt() : 0;
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), ms);
    // The pattern checks only digit counts; this rejects February 30, hour 24 and second 60.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    int offset = 0;
    if (m.captured(8) != QLatin1String("Z")) {
        const int hours = m.captured(10).toInt(), minutes = m.captured(11).toInt();
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        // Seconds east of UTC: "-05:30" gives -(5 * 3600 + 30 * 60) = -19800, and 12:00:00+02:00
        // becomes 10:00:00 UTC.
        offset = (hours * 3600 + minutes * 60) * (m.captured(9) == QLatin1String("-") ? -1 : 1);
    }
    const QDateTime result(date, time, Qt::OffsetFromUTC, offset);
    if (!result.isValid())
        return std::nullopt;
    return result.toUTC();
}

std::optional<QDateTime> parseNetworkDate(const QString &text) { return parseInternetDate(text, Fraction::Required); }

QString formatNetworkDate(const QDateTime &date)
{
    // QDateTime holds milliseconds, so the last three digits are literal zeros: half a second is
    // written ".500000Z". The "Z" is literal too, which is why toUTC must come first.
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'000Z'"));
}

QDateTime requireNetworkDate(const QJsonObject &object, const QString &key)
{
    const QString text = json::requireString(object, key);
    const auto date = parseNetworkDate(text);
    if (!date)
        throw DecodeError(key, QStringLiteral("not a date in the form yyyy-MM-dd'T'HH:mm:ss.SSSSSSXXXXX"));
    return *date;
}

QString formatIsoSeconds(const QDateTime &date)
{
    // Milliseconds are dropped, so 10:20:30.900 is written as 10:20:30Z.
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

std::optional<QDateTime> parseIsoSeconds(const QString &text) { return parseInternetDate(text, Fraction::Forbidden); }

QDateTime parseIsoSecondsOrNow(const QString &text)
{
    if (const auto date = parseIsoSeconds(text))
        return *date;
    // Text with a fraction also ends up here, because parseIsoSeconds forbids one. Each call reads
    // the clock anew, so parsing the same bad text twice can give two different times.
    return QDateTime::currentDateTimeUtc();
}

std::optional<QDateTime> parseIsoFractional(const QString &text) { return parseInternetDate(text, Fraction::Required); }

} // namespace qw
