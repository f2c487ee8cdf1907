#pragma once

#include "HttpTransport.h"
#include "TokenRefresh.h"
#include "core/Async.h"
#include "core/Error.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace qw {

// A failure of the sign-in flow or of the provider's answers. Never carries a token.
class IdentityProviderError : public Error {
public:
    enum class Kind {
        cancelled,
        timedOut,
        stateMismatch,
        providerRefused,
        badResponse,
        invalidIdToken,
        browserUnavailable,
        unreachable // the provider's address gave no usable answer (the host and the error told)
    };
    IdentityProviderError(Kind kind, QString description) : Error(std::move(description)), m_kind(kind) {}
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// The system browser step, an interface so tests can drive the provider's pages themselves.
class BrowserLauncher {
public:
    virtual ~BrowserLauncher() = default;
    virtual bool open(const QUrl &url) = 0;
};

// The provider's page of the sign-in under way, for a login page to offer when the browser
// did not start or shows nothing: the address can be opened by hand. Main thread; never logged.
class PendingSignIn : public QObject {
    Q_OBJECT
public:
    static PendingSignIn &shared();
    // The page's address while a sign-in waits for its answer.
    std::optional<QUrl> address() const { return m_address; }
    // The browser could not be started at all (rather than started and silent).
    bool browserFailed() const { return m_browserFailed; }
    void publish(const QUrl &address, bool browserFailed);
    void clear();

signals:
    void changed();

private:
    std::optional<QUrl> m_address;
    bool m_browserFailed = false;
};

// The browser that brought a sign-in's answer waits for its page until the application knows
// whether it kept the sign-in (in the keyring): then the page says "Signed in", or why not and
// what to do. A browser still waiting when the program quits is told so. Main thread.
class BrowserAnswer : public QObject {
    Q_OBJECT
public:
    static BrowserAnswer &shared();
    // The browser's connection, waiting; an earlier one still waiting is told it is not kept.
    void hold(QTcpSocket *browser);
    bool isWaiting() const { return !m_browser.isNull(); }
    void signedIn();
    // What to do, in the user's words (plain text).
    void notKept(const QString &whatToDo);
    static QString signedInText();
    static QString closedText();

private:
    void tell(int status, const QString &text);
    QPointer<QTcpSocket> m_browser;
    bool m_quitWatched = false;
};

class DesktopBrowserLauncher final : public BrowserLauncher {
public:
    bool open(const QUrl &url) override; // QDesktopServices
};

// PKCE (S256) and the random values of one login.
struct Pkce {
    QString verifier;  // 43 characters of base64url
    QString challenge; // base64url(SHA-256(verifier))
    static Pkce generate();
    static QString challengeFor(const QString &verifier);
};
QString randomUrlSafe(int bytes = 32);

// What a successful web login yields.
struct WebCredentials {
    QString accessToken;
    std::optional<QString> refreshToken;
    QString idToken;
    QString tokenType;
    qint64 expiresIn = 0;
    QString scope;
    QJsonObject idTokenClaims; // verified
};

struct IdentityProviderSettings {
    QString domain; // "https://host/base", no trailing "/"
    QString clientId;
    QString callbackPath; // "/callback"
    static IdentityProviderSettings fromBuildSettings();
};

// OpenID Connect for a native app: authorization code with PKCE through the system browser and
// a one-shot loopback listener, token renewal, user info and session clearing.
class IdentityProviderClient final : public TokenRenewalClient {
public:
    static constexpr std::chrono::minutes defaultLoginTimeout{5};
    // A connection to the sign-in listener that has not sent its request line by then is closed.
    static constexpr std::chrono::seconds defaultIdleTimeout{5};

    IdentityProviderClient(IdentityProviderSettings settings, std::shared_ptr<BrowserLauncher> browser,
                           std::shared_ptr<HttpTransport> transport,
                           std::chrono::milliseconds loginTimeout = defaultLoginTimeout,
                           std::chrono::milliseconds idleTimeout = defaultIdleTimeout);

    QCoro::Task<WebCredentials> login(QString audience, QString scope, CancellationToken cancel = {});
    QCoro::Task<RenewedTokens> renew(QString refreshToken) override;
    QCoro::Task<QJsonObject> userInfo(QString accessToken);
    QCoro::Task<> clearSession(bool federated = false);

    QString issuer() const { return m_settings.domain + QLatin1Char('/'); }

private:
    QCoro::Task<QJsonObject> postForm(QString url, QUrlQuery form);
    // The provider's published keys; an address that does not answer with them is an
    // `unreachable` error naming the host, before any browser is asked to open it.
    QCoro::Task<QByteArray> fetchKeys();
    // The code for the tokens, the ID token checked against `keys`.
    QCoro::Task<WebCredentials> exchange(QString code, QString verifier, QString redirectUri, QString nonce,
                                         QByteArray keys);

    IdentityProviderSettings m_settings;
    std::shared_ptr<BrowserLauncher> m_browser;
    std::shared_ptr<HttpTransport> m_transport;
    std::chrono::milliseconds m_loginTimeout;
    std::chrono::milliseconds m_idleTimeout;
};

} // namespace qw
