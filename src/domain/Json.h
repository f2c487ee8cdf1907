#pragma once

#include "core/Error.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace qw {

// A wire or stored JSON form that does not decode; names the key and the reason.
class DecodeError : public Error {
public:
    DecodeError(const QString &key, const QString &reason)
        : Error(QStringLiteral("Failed to decode \"%1\": %2").arg(key, reason)), m_key(key) {}
    const QString &key() const { return m_key; }

private:
    QString m_key;
};

namespace json {
QString requireString(const QJsonObject &object, const QString &key);
std::optional<QString> optionalString(const QJsonObject &object, const QString &key);  // missing or null → absent
QJsonObject parseObject(const QByteArray &bytes);   // throws DecodeError with key "$"
} // namespace json

// Internet date-time in UTC with whole seconds ("2024-05-01T10:20:30Z"), the form of the
// credential record. Reading accepts "Z" or a numeric offset, no fraction.
QString formatIsoSeconds(const QDateTime &date);
std::optional<QDateTime> parseIsoSeconds(const QString &text);

} // namespace qw
