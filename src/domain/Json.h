#pragma once

#include "core/Error.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <optional>

namespace qw {

// A wire or stored JSON form that does not decode; names the key and the reason.
class DecodeError : public Error {
public:
    DecodeError(const QString &key, const QString &reason)
        : Error(QStringLiteral("Failed to decode \"%1\": %2").arg(key, reason)), m_key(key), m_reason(reason)
    {}
    const QString &key() const { return m_key; }
    const QString &reason() const { return m_reason; }
    // The same failure seen from an enclosing object ("content" + "created_at" → "content.created_at").
    DecodeError nested(const QString &outerKey) const
    {
        return DecodeError(m_key == QLatin1String("$") ? outerKey : outerKey + QLatin1Char('.') + m_key, m_reason);
    }

private:
    QString m_key;
    QString m_reason;
};

// Strict readers: a required key that is missing, null or of another JSON type throws
// DecodeError naming the key; an optional key that is missing or null reads as absent,
// and present with another type throws.
namespace json {
QString requireString(const QJsonObject &object, const QString &key);
std::optional<QString> optionalString(const QJsonObject &object, const QString &key);
qint64 requireInt64(const QJsonObject &object, const QString &key); // integral numbers only
bool requireBool(const QJsonObject &object, const QString &key);
QJsonValue requireValue(const QJsonObject &object, const QString &key); // present and not null
QJsonObject requireObject(const QJsonValue &value);                     // key "$" when not an object
QJsonObject parseObject(const QByteArray &bytes);                       // throws DecodeError with key "$"

// Runs a nested decoder and reports its failures under the enclosing key.
template<class F>
auto nested(const QString &key, F &&decode) -> decltype(decode())
{
    try {
        return decode();
    } catch (const DecodeError &e) {
        throw e.nested(key);
    }
}
} // namespace json

// Internet date-time (RFC 3339): full date, "T", hh:mm:ss, optional fraction, then "Z" or
// a "+hh:mm"/"-hh:mm" offset; the zone in the text decides the instant. Parsing never
// depends on the locale or the local time zone. Results are in UTC, millisecond precision.
enum class Fraction { Forbidden, Required };
std::optional<QDateTime> parseInternetDate(const QString &text, Fraction fraction);

// Backend dates ("yyyy-MM-dd'T'HH:mm:ss.SSSSSSXXXXX"): a fraction is required (1 to 9 digits).
std::optional<QDateTime> parseNetworkDate(const QString &text);
QString formatNetworkDate(const QDateTime &date); // six fraction digits, UTC "Z"
// A required backend date: missing, null, not a string or not in the form above fails.
QDateTime requireNetworkDate(const QJsonObject &object, const QString &key);

// Internet date-time in UTC with whole seconds ("2024-05-01T10:20:30Z"), the form of the
// credential record and the tenancy records. Reading accepts "Z" or a numeric offset, no fraction.
QString formatIsoSeconds(const QDateTime &date);
std::optional<QDateTime> parseIsoSeconds(const QString &text);
// Tenancy dates: the parsed instant, or the current time when the text does not parse.
QDateTime parseIsoSecondsOrNow(const QString &text);

// Suggestion-type time stamps: internet date-time with a required fraction; absent when rejected.
std::optional<QDateTime> parseIsoFractional(const QString &text);

} // namespace qw
