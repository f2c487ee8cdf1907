#pragma once

#include "core/Error.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace qw {

// The status codes the client names, with their reason phrases.
enum class HTTPStatusCode : int {
    ok = 200,
    created = 201,
    noContent = 204,
    badRequest = 400,
    unauthorized = 401,
    forbidden = 403,
    notFound = 404,
    conflict = 409,
    unprocessableEntity = 422,
    tooManyRequests = 429,
    internalServerError = 500,
    badGateway = 502,
    serviceUnavailable = 503,
    gatewayTimeout = 504,
};

std::optional<HTTPStatusCode> httpStatusCodeFrom(int rawValue);
QString reasonPhrase(HTTPStatusCode code);

// A failure of the HTTP transport (no connection, time-out, TLS, cancelled).
class TransportError : public Error {
public:
    TransportError(QString description, int code) : Error(std::move(description)), m_code(code) {}
    int code() const { return m_code; } // QNetworkReply::NetworkError

private:
    int m_code;
};

// The one error of the backend client.
class NetworkError : public Error {
public:
    explicit NetworkError(QString message, std::optional<int> statusCode = std::nullopt,
                          std::shared_ptr<const Error> underlyingError = nullptr,
                          std::optional<QByteArray> responseData = std::nullopt);

    static NetworkError httpError(int statusCode, const QByteArray &responseBody);
    static NetworkError connectionFailed(std::shared_ptr<const Error> error);
    // A decoding failure of a response; the message names the key or the reason.
    static NetworkError decodingError(std::shared_ptr<const Error> error);

    const QString &message() const { return m_message; }
    const std::optional<int> &statusCode() const { return m_statusCode; }
    const std::shared_ptr<const Error> &underlyingError() const { return m_underlying; }
    const std::optional<QByteArray> &responseData() const { return m_responseData; }

    // "[404] Not Found" with a status code, the message alone without.
    QString errorDescription() const { return description(); }
    std::optional<QString> failureReason() const;

    bool isAuthenticationError() const;
    bool isClientError() const;
    bool isServerError() const;
    bool isRetryable() const;

private:
    static QString describe(const QString &message, const std::optional<int> &statusCode);

    QString m_message;
    std::optional<int> m_statusCode;
    std::shared_ptr<const Error> m_underlying;
    std::optional<QByteArray> m_responseData;
};

} // namespace qw
