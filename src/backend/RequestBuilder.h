/*
 * Declares the request builder and the small value types that feed it. Callers choose
 * buildJSONRequest for a ready-made JSON body or buildRequest for parameters and files; both go
 * through the private makeBaseRequest.
 */
#pragma once

#include "HttpRequest.h"
#include "NetworkError.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

namespace qw {

using QueryMap = QMap<QString, QString>;
using HeaderFields = QMap<QString, QString>;

struct RequestParameter {
    QString key;
    // Unset means the encoders drop the parameter; an empty string is still sent.
    std::optional<QString> value;
};

struct RequestParameterFile {
    QString key;
    QString filename;
    // Copied into the multipart body as raw bytes, with no text conversion.
    QByteArray data;
};

// Builds one request; sends nothing. Fails with NetworkError when no URL can be formed.
class RequestBuilder {
public:
    // In seconds; QtNetworkSession multiplies the request's timeout by 1000 for Qt.
    static constexpr int timeoutSeconds = 60;

    HttpRequest buildJSONRequest(const QString &url, HTTPMethod method,
                                 const std::optional<QByteArray> &jsonBody = std::nullopt,
                                 const std::optional<QueryMap> &queryParameters = std::nullopt,
                                 const std::optional<HeaderFields> &headers = std::nullopt) const;

    // The files are used only when multipart is true; the form-encoded branch does not read them.
    // A GET uses neither parameters nor files.
    HttpRequest buildRequest(const QString &url, HTTPMethod method,
                             const std::optional<QueryMap> &queryParameters = std::nullopt,
                             const std::optional<QList<RequestParameter>> &parameters = std::nullopt,
                             bool multipart = true, const std::optional<HeaderFields> &headers = std::nullopt,
                             const std::optional<QList<RequestParameterFile>> &files = std::nullopt) const;

    // The boundary is passed without its leading dashes, which the encoder adds.
    static QByteArray multipartBody(const QList<RequestParameter> &parameters, const QList<RequestParameterFile> &files,
                                    const QString &boundary);
    static QByteArray formURLEncodedBody(const QList<RequestParameter> &parameters);
    static QString makeBoundary();

private:
    HttpRequest makeBaseRequest(const QString &url, HTTPMethod method, const std::optional<HeaderFields> &headers,
                                const std::optional<QueryMap> &queryParameters) const;
    void logRequest(const HttpRequest &request) const;
};

} // namespace qw
