#pragma once

#include "core/Async.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>

#include <optional>
#include <utility>

namespace qw {

enum class HTTPMethod { GET, POST, PUT, PATCH, DELETE };

QString rawValue(HTTPMethod method);
std::optional<HTTPMethod> httpMethodFrom(const QString &raw); // case-sensitive

// One request as the client sends it. Header names compare without regard to case;
// setting a field replaces its earlier value.
class HttpRequest {
public:
    HttpRequest() = default;
    explicit HttpRequest(QUrl url, int timeoutSeconds = 60) : m_url(std::move(url)), m_timeoutSeconds(timeoutSeconds) {}

    const std::optional<QUrl> &url() const { return m_url; }
    void setUrl(std::optional<QUrl> url) { m_url = std::move(url); }

    const std::optional<QString> &method() const { return m_method; }
    void setMethod(std::optional<QString> method) { m_method = std::move(method); }

    const std::optional<QByteArray> &body() const { return m_body; }
    void setBody(std::optional<QByteArray> body) { m_body = std::move(body); }

    // The longest wait between two bytes of the exchange.
    int timeoutSeconds() const { return m_timeoutSeconds; }

    // Cancelling ends the exchange under way (the connection is closed); copies share it.
    const std::optional<CancellationToken> &cancellation() const { return m_cancel; }
    void setCancellation(CancellationToken cancel) { m_cancel = std::move(cancel); }

    void setValue(const QString &value, const QString &field);
    std::optional<QString> value(const QString &field) const;
    const QList<std::pair<QString, QString>> &headerFields() const { return m_headers; }

    // The header map as "Request Headers" shows it: credentials redacted.
    QString redactedHeaderDescription() const;

private:
    std::optional<QUrl> m_url;
    std::optional<QString> m_method;
    QList<std::pair<QString, QString>> m_headers;
    std::optional<QByteArray> m_body;
    int m_timeoutSeconds = 60;
    std::optional<CancellationToken> m_cancel;
};

} // namespace qw
