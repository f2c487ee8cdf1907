#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QHttpServer>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUrlQuery>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QHttpServerRequest;
class QHttpServerResponder;

namespace qw::dev {

// What the development backend keeps, seeded with one of everything.
struct SuggestionTypeRecord {
    QString id, typeKey, name, description, category, promptTemplate, groupId, icon;
    bool isDefault = true;
    bool isEnabled = true;
    qint64 sortOrder = 0;
    QDateTime createdAt, updatedAt;
};

struct SuggestionRecord {
    QString id, originalText, suggestedText, suggestionType, application;
    QDateTime createdAt;
};

struct ProfileRecord {
    QString id;
    std::optional<QString> acceptedTerms;
    std::optional<QDateTime> acceptedDate;
};

struct SeedIds {
    static const QString tenant, organisation, subscription, team, suggestionGroup, suggestionTypeGroup;
};

// The signed-in user the provider auto-approves.
struct DevUser {
    QString sub = QStringLiteral("devserver|0001");
    QString email = QStringLiteral("ada@quillderwaven.test");
    QString givenName = QStringLiteral("Ada");
    QString familyName = QStringLiteral("Lovelace");
    // Empty: the server's own portrait (userPicturePath), once it listens.
    QString picture;
};

// A route told to misbehave: answer `status` (0 = as usual), after `delay`, with a body that
// is not JSON when `malformedBody`; for the next `times` requests (-1: until cleared). With a
// `trickle`, the head goes at once (after `delay`) and the body one byte each `trickle`: an
// answer that never stalls long enough for a time-out between bytes.
struct RouteFailure {
    int status = 500;
    std::chrono::milliseconds delay{0};
    bool malformedBody = false;
    int times = -1;
    std::chrono::milliseconds trickle{0};
};

struct RecordedRequest {
    QString route; // name of the route that answered ("" when none matched)
    QString method;
    QString path;         // as sent, percent-encoding kept
    QStringList segments; // decoded segments after the API base path
    QUrlQuery query;
    QMap<QString, QString> headers; // names in lower case
    QByteArray body;
};

// Loopback backend for development and integration tests: the REST API under
// "/tussock/api/v2" and an OpenID Connect provider under "/oidc". Its state lives in memory.
class DevServer : public QObject {
    Q_OBJECT
public:
    explicit DevServer(QObject *parent = nullptr);
    ~DevServer() override;

    // Binds 127.0.0.1 only; 0 picks a free port. Returns the port, 0 on failure.
    quint16 listen(quint16 port = 0);
    quint16 port() const { return m_port; }
    QString origin() const;     // "http://127.0.0.1:<port>"
    QString apiBaseURL() const; // origin + "/tussock/api/v2"
    QString oidcDomain() const; // origin + "/oidc"
    // The portrait the server serves for its user, a PNG.
    static QString userPicturePath() { return QStringLiteral("/photos/user.png"); }
    static QByteArray userPicture();

    // Other modules register their own routes here; the REST API and the provider answer
    // whatever those routes leave unmatched.
    QHttpServer &httpServer() { return m_server; }

    // State
    void resetToDefaults();
    const DevUser &user() const { return m_user; }
    // For tests: the user the provider signs in from now on (a photo address it can load).
    void setUser(DevUser user) { m_user = std::move(user); }
    QList<SuggestionTypeRecord> suggestionTypes() const { return m_types; }
    QList<SuggestionRecord> suggestions() const { return m_suggestions; }
    ProfileRecord profileFor(const QString &sub);
    void setProfileTermsAccepted(const QString &sub, std::optional<QString> acceptedTerms);
    static QList<SuggestionTypeRecord> defaultSuggestionTypes();
    // The deterministic rewrite an analysis answers with.
    static QString rewrite(const QString &typeKey, const QString &text);
    // For tests: analyses of `typeKey` answer `suggestedText` instead of the rewrite (text no
    // rewrite makes, such as accented letters, dashes and emoji); clearAnswers() undoes it.
    void answerAnalyses(const QString &typeKey, const QString &suggestedText);
    void clearAnswers() { m_answers.clear(); }

    // Tokens: only bearer tokens minted here are accepted.
    QString mintAccessToken(const QString &sub, std::chrono::seconds lifetime = std::chrono::hours(1));
    QString mintAccessToken() { return mintAccessToken(m_user.sub); }
    void revokeAccessToken(const QString &token);
    void revokeAllAccessTokens();
    std::optional<QString> subjectOf(const QString &accessToken) const;

    // Failure injection per route name (see routeNames()).
    void failRoute(const QString &route, RouteFailure failure);
    void clearFailures();
    static QStringList routeNames();

    // Answers whose connection the client closed before their body was whole (it gave up on a
    // delayed or trickling answer); abandonedAnswersChanged() each time one more is.
    int abandonedAnswers() const { return m_abandonedAnswers; }

    const QList<RecordedRequest> &requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }

    // Provider half (sign-in); see DevServerIdentity.cpp.
    int tokenEndpointCalls() const { return m_tokenEndpointCalls; }
    bool autoApprove = true;                             // authorize answers at once with a code
    QString nextIdTokenNonceOverride;                    // for tests: sign a different nonce
    bool omitSubInIdToken = false;                       // for tests: an ID token without "sub"
    QByteArray jwks() const;                             // the published signing keys
    QByteArray signJwt(const QJsonObject &claims) const; // RS256 with the published key
    int idTokenLifetimeSeconds = 600;
    int logoutCalls() const { return m_logoutCalls; }

signals:
    void abandonedAnswersChanged(int count);

public:
    struct Answer {
        Answer(int status_ = 200, QByteArray body_ = {}, QByteArray contentType_ = "application/json")
            : status(status_), body(std::move(body_)), contentType(std::move(contentType_))
        {}
        int status;
        QByteArray body;
        QByteArray contentType;
        QList<std::pair<QByteArray, QByteArray>> headers;
    };

private:
    void dispatch(const QHttpServerRequest &request, QHttpServerResponder &&responder);
    Answer answerRest(const QString &route, const QStringList &segments, const QHttpServerRequest &request,
                      const QString &sub);
    std::optional<QString> matchRest(const QString &method, const QStringList &segments) const;
    Answer answerIdentity(const QString &route, const QHttpServerRequest &request);
    std::optional<QString> matchIdentity(const QString &method, const QStringList &segments) const;
    Answer issueTokens(const QString &sub, const QString &clientId, const QString &nonce, const QString &audience,
                       bool withIdToken);
    void seed();
    void initSigningKey();

    QHttpServer m_server;
    quint16 m_port = 0;
    DevUser m_user;
    QList<SuggestionTypeRecord> m_types;
    QList<SuggestionRecord> m_suggestions;
    QHash<QString, ProfileRecord> m_profiles;
    struct TokenInfo {
        QString sub;
        QDateTime expiresAt;
    };
    QHash<QString, TokenInfo> m_accessTokens;
    QMap<QString, RouteFailure> m_failures;
    QHash<QString, QString> m_answers; // upper-case type key -> suggested text
    QList<RecordedRequest> m_requests;
    int m_abandonedAnswers = 0;

    // Provider state
    struct PendingCode {
        QString sub, clientId, redirectUri, codeChallenge, nonce, audience, scope;
        QDateTime expiresAt;
    };
    QHash<QString, PendingCode> m_codes;
    QHash<QString, QString> m_refreshTokens; // refresh token -> sub
    int m_tokenEndpointCalls = 0;
    int m_logoutCalls = 0;
    struct SigningKey;
    std::shared_ptr<SigningKey> m_key;
};

// Envelope of every REST answer.
QByteArray envelope(const QJsonValue &content, int statusCode, bool success,
                    const std::optional<QString> &message = std::nullopt,
                    const std::optional<QString> &error = std::nullopt);
QString networkDate(const QDateTime &date); // "yyyy-MM-dd'T'HH:mm:ss.SSSSSSZ"
QString secondsDate(const QDateTime &date); // "yyyy-MM-dd'T'HH:mm:ssZ"

} // namespace qw::dev
