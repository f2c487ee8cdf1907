/*
 * Converts HTTP methods to and from their names and keeps a request's header fields as a list in
 * the order they were first set. setValue, value and redactedHeaderDescription all walk that list,
 * comparing names without regard to case.
 */
#include "HttpRequest.h"

#include <QStringList>

namespace qw {

QString rawValue(HTTPMethod method)
{
    switch (method) {
    case HTTPMethod::GET: return QStringLiteral("GET");
    case HTTPMethod::POST: return QStringLiteral("POST");
    case HTTPMethod::PUT: return QStringLiteral("PUT");
    case HTTPMethod::PATCH: return QStringLiteral("PATCH");
    case HTTPMethod::DELETE: return QStringLiteral("DELETE");
    }
    // Reached only with a value outside the enumerators.
    return QString();
}

std::optional<HTTPMethod> httpMethodFrom(const QString &raw)
{
    // Compares through rawValue, so both directions share one spelling; a new method must join
    // this list too, or its name yields nullopt.
    for (HTTPMethod m : {HTTPMethod::GET, HTTPMethod::POST, HTTPMethod::PUT, HTTPMethod::PATCH, HTTPMethod::DELETE})
        if (rawValue(m) == raw)
            return m;
    return std::nullopt;
}

void HttpRequest::setValue(const QString &value, const QString &field)
{
    for (auto &header : m_headers) {
        if (header.first.compare(field, Qt::CaseInsensitive) == 0) {
            // Only the value changes: setting "accept" after "Accept" keeps the first spelling and
            // position.
            header.second = value;
            return;
        }
    }
    m_headers.append({field, value});
}

std::optional<QString> HttpRequest::value(const QString &field) const
{
    for (const auto &header : m_headers)
        if (header.first.compare(field, Qt::CaseInsensitive) == 0)
            return header.second;
    return std::nullopt;
}

QString HttpRequest::redactedHeaderDescription() const
{
    QStringList parts;
    for (const auto &[name, value] : m_headers) {
        const bool secret = name.compare(QLatin1String("Authorization"), Qt::CaseInsensitive) == 0 ||
                            name.compare(QLatin1String("Cookie"), Qt::CaseInsensitive) == 0;
        parts << QStringLiteral("\"%1\": \"%2\"").arg(name, secret ? QStringLiteral("<redacted>") : value);
    }
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

} // namespace qw
