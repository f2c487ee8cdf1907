/*
 * Turns a URL string, method, headers and parameters into an HttpRequest with a JSON, multipart or
 * form-encoded body. Both public builders start from makeBaseRequest, which settles the URL, the
 * timeout and the caller's headers, and hand a GET back at once. For other methods they add a
 * Content-Type and, where there is one, a body. The builder has no data members, so nothing
 * carries over from one request to the next.
 */
#include "RequestBuilder.h"

#include "core/Helpers.h"
#include "core/Logging.h"

#include <QUrlQuery>

// The category text is NetworkManagerImpl, so a logging rule for these lines has to use that name.
QW_LOGGING_CATEGORY(lcRequestBuilder, "NetworkManagerImpl")

namespace qw {

HttpRequest RequestBuilder::makeBaseRequest(const QString &url, HTTPMethod method,
                                            const std::optional<HeaderFields> &headers,
                                            const std::optional<QueryMap> &queryParameters) const
{
    // Strict mode rejects a malformed URL instead of repairing it. Text without a scheme, such as
    // "/v1/items", parses as relative and is refused by the next check.
    QUrl parsed(url, QUrl::StrictMode);
    if (url.isEmpty() || !parsed.isValid() || parsed.isRelative())
        throw NetworkError(QStringLiteral("Invalid URL: ") + url);
    if (queryParameters && !queryParameters->isEmpty()) {
        QUrlQuery query;
        // Keys and values are percent-encoded first because QUrlQuery leaves a character such as
        // "+" as it is: "a+b" goes out as "a%2Bb". The map yields its entries in key order.
        for (auto it = queryParameters->cbegin(); it != queryParameters->cend(); ++it)
            query.addQueryItem(QString::fromUtf8(QUrl::toPercentEncoding(it.key())),
                               QString::fromUtf8(QUrl::toPercentEncoding(it.value())));
        // This replaces a query already present in the URL string; with no parameters that query
        // is kept.
        parsed.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
        if (!parsed.isValid())
            throw NetworkError(QStringLiteral("Failed to construct URL with query parameters"));
    }
    HttpRequest request(parsed, timeoutSeconds);
    request.setMethod(rawValue(method));
    if (headers)
        for (auto it = headers->cbegin(); it != headers->cend(); ++it)
            request.setValue(it.value(), it.key());
    return request;
}

HttpRequest RequestBuilder::buildJSONRequest(const QString &url, HTTPMethod method,
                                             const std::optional<QByteArray> &jsonBody,
                                             const std::optional<QueryMap> &queryParameters,
                                             const std::optional<HeaderFields> &headers) const
{
    HttpRequest request = makeBaseRequest(url, method, headers, queryParameters);
    // A GET ignores jsonBody and gets no Content-Type.
    if (method == HTTPMethod::GET)
        return request;
    request.setValue(QStringLiteral("application/json"), QStringLiteral("Content-Type"));
    // Without a body the request still declares JSON, and it is not logged.
    if (!jsonBody)
        return request;
    request.setBody(*jsonBody);
    logRequest(request);
    return request;
}

HttpRequest RequestBuilder::buildRequest(const QString &url, HTTPMethod method,
                                         const std::optional<QueryMap> &queryParameters,
                                         const std::optional<QList<RequestParameter>> &parameters, bool multipart,
                                         const std::optional<HeaderFields> &headers,
                                         const std::optional<QList<RequestParameterFile>> &files) const
{
    HttpRequest request = makeBaseRequest(url, method, headers, queryParameters);
    if (method == HTTPMethod::GET)
        return request;
    if (multipart) {
        // The header and the body must carry the same boundary, or the receiver cannot split the
        // parts.
        const QString boundary = makeBoundary();
        request.setValue(QStringLiteral("multipart/form-data; boundary=") + boundary, QStringLiteral("Content-Type"));
        request.setBody(multipartBody(parameters.value_or(QList<RequestParameter>{}),
                                      files.value_or(QList<RequestParameterFile>{}), boundary));
    } else {
        request.setValue(QStringLiteral("application/x-www-form-urlencoded"), QStringLiteral("Content-Type"));
        // Absent parameters leave the body unset, while an empty list sets an empty body.
        if (parameters)
            request.setBody(formURLEncodedBody(*parameters));
    }
    return request;
}

// multipartBody does not search the data for the boundary, so it relies on this value not
// occurring there.
QString RequestBuilder::makeBoundary() { return QStringLiteral("Boundary-") + newUuidString(); }

// With boundary B, a parameter k=x becomes "--B", the disposition line, a blank line and "x", each
// ended by CRLF. Parameters come before files, and "--B--" closes the body even when there are no
// parts.
QByteArray RequestBuilder::multipartBody(const QList<RequestParameter> &parameters,
                                         const QList<RequestParameterFile> &files, const QString &boundary)
{
    const QByteArray crlf("\r\n");
    const QByteArray b = boundary.toUtf8();
    QByteArray body;
    for (const auto &p : parameters) {
        // A parameter without a value is left out; one with an empty value still gets its part.
        if (!p.value)
            continue;
        body += "--" + b + crlf;
        body += "Content-Disposition: form-data; name=\"" + p.key.toUtf8() + "\"" + crlf + crlf;
        body += p.value->toUtf8() + crlf;
    }
    for (const auto &f : files) {
        body += "--" + b + crlf;
        body += "Content-Disposition: form-data; name=\"" + f.key.toUtf8() + "\"; filename=\"" + f.filename.toUtf8() +
                "\"" + crlf;
        body += "Content-Type: application/octet-stream" + crlf + crlf;
        body += f.data + crlf;
    }
    body += "--" + b + "--" + crlf;
    return body;
}

// Keeps list order and duplicates, and skips parameters without a value. The pair "a b" and "c&d"
// becomes "a%20b=c%26d", so a separator inside a value cannot split it.
QByteArray RequestBuilder::formURLEncodedBody(const QList<RequestParameter> &parameters)
{
    QByteArrayList pairs;
    for (const auto &p : parameters) {
        if (!p.value)
            continue;
        pairs << QUrl::toPercentEncoding(p.key) + '=' + QUrl::toPercentEncoding(*p.value);
    }
    return pairs.join('&');
}

// Headers go through the redacted description, and the body is not written to the log.
void RequestBuilder::logRequest(const HttpRequest &request) const
{
    qCDebug(lcRequestBuilder, "Request URL: %s",
            request.url() ? qPrintable(request.url()->toString(QUrl::FullyEncoded)) : "nil");
    qCDebug(lcRequestBuilder, "Request Method: %s", request.method() ? qPrintable(*request.method()) : "nil");
    qCDebug(lcRequestBuilder, "Request Headers: %s", qPrintable(request.redactedHeaderDescription()));
}

} // namespace qw
