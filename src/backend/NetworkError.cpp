/*
 * Turns an HTTP status, a transport failure or a decoding failure into the backend client's one
 * error value, and classifies that value for callers. The three factories funnel into one
 * constructor, which formats the description once and keeps the raw parts beside it. The
 * predicates read only the stored status code and underlying error, so rewording a message cannot
 * change how an error is handled.
 */
#include "NetworkError.h"

#include "domain/Json.h"

namespace qw {

std::optional<HTTPStatusCode> httpStatusCodeFrom(int rawValue)
{
    // Only listed values are cast, so 418 gives nullopt; a new enumerator needs a case here and in
    // reasonPhrase.
    switch (rawValue) {
    case 200:
    case 201:
    case 204:
    case 400:
    case 401:
    case 403:
    case 404:
    case 409:
    case 422:
    case 429:
    case 500:
    case 502:
    case 503:
    case 504: return static_cast<HTTPStatusCode>(rawValue);
    default: return std::nullopt;
    }
}

QString reasonPhrase(HTTPStatusCode code)
{
    switch (code) {
    case HTTPStatusCode::ok: return QStringLiteral("OK");
    case HTTPStatusCode::created: return QStringLiteral("Created");
    case HTTPStatusCode::noContent: return QStringLiteral("No Content");
    case HTTPStatusCode::badRequest: return QStringLiteral("Bad Request");
    case HTTPStatusCode::unauthorized: return QStringLiteral("Unauthorized");
    case HTTPStatusCode::forbidden: return QStringLiteral("Forbidden");
    case HTTPStatusCode::notFound: return QStringLiteral("Not Found");
    case HTTPStatusCode::conflict: return QStringLiteral("Conflict");
    case HTTPStatusCode::unprocessableEntity: return QStringLiteral("Unprocessable Entity");
    case HTTPStatusCode::tooManyRequests: return QStringLiteral("Too Many Requests");
    case HTTPStatusCode::internalServerError: return QStringLiteral("Internal Server Error");
    case HTTPStatusCode::badGateway: return QStringLiteral("Bad Gateway");
    case HTTPStatusCode::serviceUnavailable: return QStringLiteral("Service Unavailable");
    case HTTPStatusCode::gatewayTimeout: return QStringLiteral("Gateway Timeout");
    }
    return QString();
}

// The base class is initialised before the members, so describe() reads the message before it is
// moved into m_message.
NetworkError::NetworkError(QString message, std::optional<int> statusCode, std::shared_ptr<const Error> underlyingError,
                           std::optional<QByteArray> responseData)
    : Error(describe(message, statusCode)), m_message(std::move(message)), m_statusCode(statusCode),
      m_underlying(std::move(underlyingError)), m_responseData(std::move(responseData))
{}

QString NetworkError::describe(const QString &message, const std::optional<int> &statusCode)
{
    if (!statusCode)
        return message;
    // The number goes in first, so a "%1" inside the message stays plain text.
    return QStringLiteral("[%1] %2").arg(*statusCode).arg(message);
}

NetworkError NetworkError::httpError(int statusCode, const QByteArray &responseBody)
{
    const auto known = httpStatusCodeFrom(statusCode);
    // A status without a name keeps its number: 418 reads "[418] HTTP Error".
    return NetworkError(known ? reasonPhrase(*known) : QStringLiteral("HTTP Error"), statusCode, nullptr, responseBody);
}

NetworkError NetworkError::connectionFailed(std::shared_ptr<const Error> error)
{
    // The text is built before the pointer is moved away; a null error leaves just the prefix.
    const QString text = QStringLiteral("Connection failed: ") + (error ? error->description() : QString());
    return NetworkError(text, std::nullopt, std::move(error));
}

NetworkError NetworkError::decodingError(std::shared_ptr<const Error> error)
{
    QString message = QStringLiteral("Unknown decoding error");
    // The cast yields null for a null pointer as well as for another error type, and both keep the
    // default message. The "$" key is tested first, so it wins over whatever reason comes with it.
    // The reasons are compared as exact text, and one that matches neither literal is reported as
    // a type mismatch.
    if (const auto *decode = dynamic_cast<const DecodeError *>(error.get())) {
        if (decode->key() == QLatin1String("$"))
            message = QStringLiteral("Data corrupted: ") + decode->description();
        else if (decode->reason() == QLatin1String("key is missing"))
            message = QStringLiteral("Key '%1' not found: %2").arg(decode->key(), decode->description());
        else if (decode->reason() == QLatin1String("value is null"))
            message = QStringLiteral("Value not found for %1: %2").arg(decode->key(), decode->description());
        else
            message = QStringLiteral("Type mismatch for %1: %2").arg(decode->key(), decode->description());
    }
    return NetworkError(message, std::nullopt, std::move(error));
}

std::optional<QString> NetworkError::failureReason() const
{
    if (!m_underlying)
        return std::nullopt;
    return m_underlying->description();
}

bool NetworkError::isAuthenticationError() const
{
    return m_statusCode && (*m_statusCode == 401 || *m_statusCode == 403);
}

bool NetworkError::isClientError() const { return m_statusCode && *m_statusCode >= 400 && *m_statusCode <= 499; }

bool NetworkError::isServerError() const { return m_statusCode && *m_statusCode >= 500 && *m_statusCode <= 599; }

bool NetworkError::isRetryable() const
{
    // 503 and 429 qualify, 404 does not. Without a status, the underlying error must still have
    // its TransportError type, so whoever wraps it must not reduce it to a plain Error.
    return isServerError() || (m_statusCode && *m_statusCode == 429) ||
           dynamic_cast<const TransportError *>(m_underlying.get()) != nullptr;
}

} // namespace qw
