/*
 * Signs a user in through the web browser with the OAuth authorization code flow and PKCE, renews
 * tokens, reads user information and opens the provider's logout address. login fetches the
 * signing keys, listens on a loopback port, opens the browser and waits for the redirect that
 * carries its state; exchange then trades the code for tokens and checks the ID token against
 * those keys. While login runs, PendingSignIn offers the address to the user. The browser's
 * connection outlasts login: BrowserAnswer holds it until signedIn or notKept sends the page.
 */
#include "IdentityProvider.h"

#include "IdTokenVerifier.h"
#include "NetworkError.h"
#include "core/Constants.h"
#include "core/Logging.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDesktopServices>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace qw {

namespace {

// The URL-safe alphabet without '=' is what PKCE prescribes for the challenge, and it lets the
// result stand in a query without percent-encoding.
QByteArray b64url(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// Anything but a JSON object, an array or an empty body included, becomes a badResponse error.
// `what` names the document in the message; the body itself is not quoted.
QJsonObject parseJsonObject(const QByteArray &bytes, const char *what)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw IdentityProviderError(
            IdentityProviderError::Kind::badResponse,
            QStringLiteral("The identity provider sent an unreadable %1").arg(QLatin1String(what)));
    return doc.object();
}

constexpr int pageDeliveryTimeout = 10000;

// Sends one page and lets the socket outlive whoever held it until the page has gone out, so the
// browser sees it even when the sign-in ends at once.
void sendPage(QTcpSocket *socket, int status, const QByteArray &text)
{
    socket->setParent(QCoreApplication::instance());
    const QByteArray page = "<!doctype html><html><body><p>" + text + "</p></body></html>";
    const QByteArray reason = status == 200 ? "OK" : status == 404 ? "Not Found" : "Bad Request";
    // Content-Length counts the bytes of the page, so the text must already be UTF-8 here.
    socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
                  "\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\nContent-Length: " +
                  QByteArray::number(page.size()) + "\r\n\r\n" + page);
    socket->flush();
    // Connected before disconnectFromHost, which can emit disconnected at once when nothing is
    // left to write.
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // A browser that never reads the page does not keep the socket for ever.
    QTimer::singleShot(pageDeliveryTimeout, socket, [socket] {
        // This also removes a socket that had disconnected before the page was written: its signal
        // does not come again, so the handler above would never run.
        socket->abort();
        socket->deleteLater();
    });
    // Closes only after the pending bytes are written, unlike abort, which would drop them.
    socket->disconnectFromHost();
}

// One-shot loopback listener for the redirect: 127.0.0.1 only; other paths and other states are
// answered and ignored; the first request with this sign-in's state ends it and closes the port.
class RedirectListener : public QObject {
    Q_OBJECT
public:
    RedirectListener(QString callbackPath, QString state, std::chrono::milliseconds idleTimeout)
        : m_path(std::move(callbackPath)), m_state(std::move(state)), m_idleTimeout(idleTimeout)
    {}
    // Port 0 lets the system pick a free port, so port() means something only after this has
    // succeeded. login needs that number for the redirect address.
    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    quint16 port() const { return m_server.serverPort(); }
    void start()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so the queue is emptied each
            // time.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                // The listener as parent marks a socket as still unanswered: sendPage and takeHeld
                // move it to the application. Sockets left over are deleted with the listener.
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
                connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                    // A held socket is left alone: its page is still owed, and answer or takeHeld
                    // decides what becomes of it.
                    if (socket != m_held) {
                        m_buffers.remove(socket);
                        socket->deleteLater();
                    }
                });
                // A connection that does not say what it wants in time (idle, or a byte at a
                // time) is closed: it must not hold the listener for the whole sign-in.
                QPointer<QTcpSocket> guard(socket);
                QTimer::singleShot(m_idleTimeout, this, [this, guard] {
                    // The limit runs from the moment of connecting, and incoming bytes do not
                    // restart it. The socket may since have been deleted, held for its page, or
                    // passed to sendPage; in each of those cases it is no longer this timer's to
                    // close.
                    if (guard && guard != m_held && guard->parent() == this) {
                        m_buffers.remove(guard);
                        guard->abort();
                        guard->deleteLater();
                    }
                });
            }
        });
    }
    // The page for the browser that brought this sign-in's answer when the sign-in failed here.
    void answer(bool signedIn)
    {
        // Emptied before the page is sent, so a connection gets one page at most. It is null when
        // no code arrived or the browser's socket is gone.
        QTcpSocket *socket = m_held;
        m_held = nullptr;
        if (!socket)
            return;
        if (signedIn)
            reply(socket, 200, "Signed in. You can close this tab and return to QuillderWaven.");
        else
            reply(socket, 400,
                  "The sign-in could not be completed. You can close this tab and try again in QuillderWaven.");
    }
    // The browser's connection, still waiting for its page, handed to whoever knows whether the
    // sign-in is kept; it outlives the listener.
    QTcpSocket *takeHeld()
    {
        QTcpSocket *socket = m_held;
        m_held = nullptr;
        // Without the new parent the socket would be deleted together with the listener as login
        // returns.
        if (socket)
            socket->setParent(QCoreApplication::instance());
        return socket;
    }
    void finish(std::optional<QUrlQuery> query, std::exception_ptr error)
    {
        // The first outcome wins. The redirect, the time limit and a cancellation can all arrive
        // here, and a later one must not replace what login is about to read.
        if (m_done)
            return;
        m_done = true;
        m_query = std::move(query);
        m_error = error;
        // Stops new connections only; one accepted earlier can still send a request, and read
        // answers it with 404 because m_done is set.
        m_server.close();
        // Queued: the waiting login may end and destroy this listener, which must not happen
        // inside one of its own socket handlers.
        QMetaObject::invokeMethod(this, &RedirectListener::finished, Qt::QueuedConnection);
    }
    bool done() const { return m_done; }
    // The outcome, valid once done() is true: callers of finish pass either a query or an error,
    // so with m_error null the query is present.
    std::optional<QUrlQuery> m_query;
    std::exception_ptr m_error;

signals:
    void finished();

private:
    void reply(QTcpSocket *socket, int status, const QByteArray &text)
    {
        // The buffers are keyed by address, so the entry goes before the socket leaves this
        // object; a later socket could be given the same address.
        m_buffers.remove(socket);
        // Drops the handlers of this listener, so the rest of the request's headers does not call
        // read again for a connection already answered.
        socket->disconnect(this);
        sendPage(socket, status, text);
    }

    // Gathers bytes until the request line is complete, then decides from that line alone; headers
    // and body are not looked at. Each complete line ends in a page or in a held socket, so a
    // connection brings one request.
    void read(QTcpSocket *socket)
    {
        // This reference dies with its entry: after reply or m_buffers.remove, buffer must not be
        // touched.
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        // The limit counts everything received, not just the first line. Such a connection is cut
        // without a page.
        if (buffer.size() > 16384) {
            m_buffers.remove(socket);
            socket->abort();
            return;
        }
        const qsizetype end = buffer.indexOf("\r\n");
        if (end < 0)
            return;
        // "GET /cb?code=a&state=b HTTP/1.1" splits into three parts, and the middle one gives the
        // path "/cb" and the query. An extra space makes four parts and leads to 404. The fixed
        // prefix only turns the target into a full URL that QUrl can take apart.
        const QList<QByteArray> parts = buffer.left(end).split(' ');
        const QUrl target(parts.size() == 3 ? QString::fromLatin1("http://127.0.0.1") + QString::fromLatin1(parts[1])
                                            : QString());
        if (m_done || parts.size() != 3 || parts[0] != "GET" || target.path() != m_path) {
            reply(socket, 404, "Not found."); // not the redirect: keep waiting
            return;
        }
        const QUrlQuery query(target);
        // The state ties the redirect to this sign-in: login made it at random and sent it in the
        // authorize address, so an answer to another sign-in does not match.
        if (query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) != m_state) {
            // Any local process can reach this port: a stray request must not end the
            // sign-in the user is doing, which waits on for its own answer or its time limit.
            reply(socket, 400, "This sign-in request was not started by QuillderWaven.");
            return;
        }
        // This sign-in's answer ends it; the page tells the browser what the application will do.
        if (query.hasQueryItem(QStringLiteral("error")))
            reply(socket, 400, "The sign-in was not completed. You can close this tab and try again in QuillderWaven.");
        else if (query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded).isEmpty())
            reply(socket, 400,
                  "The sign-in answer was incomplete. You can close this tab and try again in QuillderWaven.");
        else {
            // Answered once the code has been exchanged: only then is the user signed in.
            m_buffers.remove(socket);
            // From here the listener no longer reacts to this socket. The idle timer spares it as
            // well, since it becomes m_held.
            socket->disconnect(this);
            m_held = socket;
        }
        // All three cases end the wait, refusals included: login reads the same query again and
        // turns an error or a missing code into an exception.
        finish(query, nullptr);
    }

    QTcpServer m_server;
    QString m_path;
    QString m_state;
    std::chrono::milliseconds m_idleTimeout;
    // Becomes null by itself if the socket is deleted, so answer and takeHeld never see a dangling
    // pointer.
    QPointer<QTcpSocket> m_held;
    bool m_done = false;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

} // namespace

QW_LOGGING_CATEGORY(lcSignInBrowser, "IdentityProvider")

PendingSignIn &PendingSignIn::shared()
{
    // Never deleted, so no destructor runs while the program shuts down, when the application
    // object may already be gone.
    static PendingSignIn *instance = new PendingSignIn;
    return *instance;
}

// Both fields are set before the signal, so a slot reads a matching pair. browserFailed tells it
// that the user has to open the address by hand.
void PendingSignIn::publish(const QUrl &address, bool browserFailed)
{
    m_address = address;
    m_browserFailed = browserFailed;
    emit changed();
}

void PendingSignIn::clear()
{
    // login clears on every way out, even when nothing was published; without this check that
    // would announce a change that did not happen.
    if (!m_address)
        return;
    m_address.reset();
    m_browserFailed = false;
    emit changed();
}

bool DesktopBrowserLauncher::open(const QUrl &url) { return QDesktopServices::openUrl(url); }

BrowserAnswer &BrowserAnswer::shared()
{
    static BrowserAnswer *instance = new BrowserAnswer;
    return *instance;
}

QString BrowserAnswer::signedInText()
{
    return QStringLiteral("Signed in. You can close this tab and return to %1.").arg(config::appDisplayName());
}

QString BrowserAnswer::closedText()
{
    return QStringLiteral("%1 was closed before it kept your sign-in. Close this tab, start %1 and sign in again.")
        .arg(config::appDisplayName());
}

// Takes over the connection that still waits for its page; whoever learns whether the sign-in is
// kept must then call signedIn or notKept. One browser is held at a time.
void BrowserAnswer::hold(QTcpSocket *browser)
{
    if (m_browser)
        notKept(closedText()); // an older sign-in's browser is not left waiting
    m_browser = browser;
    // The quit handler is connected once, however many sign-ins follow. It does nothing when no
    // browser is waiting, because tell returns early.
    if (!m_quitWatched && QCoreApplication::instance()) {
        m_quitWatched = true;
        // Quitting while the sign-in is kept (an unlock prompt open): the browser hears it.
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
                         [this] { notKept(closedText()); });
    }
}

void BrowserAnswer::signedIn() { tell(200, signedInText()); }

void BrowserAnswer::notKept(const QString &whatToDo) { tell(400, whatToDo); }

void BrowserAnswer::tell(int status, const QString &text)
{
    // Taking the socket out first makes the answer single: a second call, such as the quit handler
    // after signedIn, finds nothing and returns.
    QPointer<QTcpSocket> browser = std::exchange(m_browser, nullptr);
    if (!browser)
        return;
    qCDebug(lcSignInBrowser, "Browser told the sign-in %s", status == 200 ? "is kept" : "is not kept");
    // sendPage puts its text into the HTML unchanged, so text composed elsewhere is escaped here.
    sendPage(browser, status, text.toHtmlEscaped().toUtf8());
}

// Draws from the system's random source, as state, nonce and verifier must not be guessable. The
// argument counts bytes, not characters: 24 bytes give 32 characters and 32 bytes give 43.
QString randomUrlSafe(int bytes)
{
    QByteArray data(bytes, Qt::Uninitialized);
    for (char &c : data)
        c = static_cast<char>(QRandomGenerator::system()->bounded(256));
    return QString::fromLatin1(b64url(data));
}

QString Pkce::challengeFor(const QString &verifier)
{
    return QString::fromLatin1(b64url(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)));
}

Pkce Pkce::generate()
{
    // The 43 characters this yields are the shortest verifier PKCE allows, so fewer bytes would
    // break the exchange.
    const QString verifier = randomUrlSafe(32);
    return {verifier, challengeFor(verifier)};
}

// The parts are joined as plain text later: the domain needs its scheme and no slash at the end,
// and the callback path must begin with a slash because it directly follows the port.
IdentityProviderSettings IdentityProviderSettings::fromBuildSettings()
{
    return {config::oidcDomain(), config::oidcClientId(), config::oidcCallbackPath()};
}

IdentityProviderClient::IdentityProviderClient(IdentityProviderSettings settings,
                                               std::shared_ptr<BrowserLauncher> browser,
                                               std::shared_ptr<HttpTransport> transport,
                                               std::chrono::milliseconds loginTimeout,
                                               std::chrono::milliseconds idleTimeout)
    : m_settings(std::move(settings)), m_browser(std::move(browser)), m_transport(std::move(transport)),
      m_loginTimeout(loginTimeout), m_idleTimeout(idleTimeout)
{}

// Used by exchange and renew. The parameters are taken by value because the coroutine suspends,
// and a reference could outlive the caller's object. A failure below HTTP becomes a NetworkError,
// a status outside 200 to 299 a providerRefused error.
QCoro::Task<QJsonObject> IdentityProviderClient::postForm(QString url, QUrlQuery form)
{
    HttpRequest request{QUrl(url)};
    request.setMethod(QStringLiteral("POST"));
    request.setValue(QStringLiteral("application/x-www-form-urlencoded"), QStringLiteral("Content-Type"));
    request.setValue(QStringLiteral("application/json"), QStringLiteral("Accept"));
    request.setBody(form.toString(QUrl::FullyEncoded).toUtf8());
    HttpReply result;
    try {
        result = co_await m_transport->send(request);
    } catch (const TransportError &e) {
        throw NetworkError::connectionFailed(std::make_shared<TransportError>(e));
    }
    // An answer that was no HTTP response has no status; it counts as 0 and is refused below.
    const int status = result.head.statusCode.value_or(0);
    if (status < 200 || status > 299) {
        // The provider's error code only; its body may echo what was sent.
        const QString code = QJsonDocument::fromJson(result.body).object().value(QStringLiteral("error")).toString();
        throw IdentityProviderError(IdentityProviderError::Kind::providerRefused,
                                    QStringLiteral("The identity provider refused the request (%1%2)")
                                        .arg(status)
                                        .arg(code.isEmpty() ? QString() : QStringLiteral(", ") + code.left(64)));
    }
    co_return parseJsonObject(result.body, "token answer");
}

// Returns the key set unparsed; IdTokenVerifier reads it when the ID token is checked. Both kinds
// of failure become unreachable errors that name the host, so login need not translate them.
QCoro::Task<QByteArray> IdentityProviderClient::fetchKeys()
{
    const QUrl address(m_settings.domain + QStringLiteral("/.well-known/jwks.json"));
    const QString host = address.host();
    HttpRequest request{address};
    request.setMethod(QStringLiteral("GET"));
    HttpReply keys;
    try {
        keys = co_await m_transport->send(request);
    } catch (const TransportError &e) {
        qCWarning(lcSignInBrowser, "The sign-in service at %s cannot be reached: %s", qUtf8Printable(host),
                  qUtf8Printable(e.description()));
        throw IdentityProviderError(
            IdentityProviderError::Kind::unreachable,
            QStringLiteral("The sign-in service at %1 cannot be reached: %2").arg(host, e.description()));
    }
    const int status = keys.head.statusCode.value_or(0);
    if (status != 200) {
        qCWarning(lcSignInBrowser, "The sign-in service at %s answered status %d for its keys", qUtf8Printable(host),
                  status);
        const std::optional<HTTPStatusCode> known = httpStatusCodeFrom(status);
        throw IdentityProviderError(
            IdentityProviderError::Kind::unreachable,
            QStringLiteral("The sign-in service at %1 answered with status %2%3, not as a sign-in service does")
                .arg(host)
                .arg(status)
                .arg(known ? QStringLiteral(" (%1)").arg(reasonPhrase(*known)) : QString()));
    }
    co_return keys.body;
}

// Runs the whole browser sign-in. It returns credentials only after the ID token has passed its
// checks, and leaves every other outcome as an exception. The listener, the timer and the cancel
// callback belong to one call, so their order of setup and removal matters.
QCoro::Task<WebCredentials> IdentityProviderClient::login(QString audience, QString scope, CancellationToken cancel)
{
    // Asked first: a provider out of reach is told at once, not after the browser's wait.
    const QByteArray keys = co_await fetchKeys();
    // Three fresh values per sign-in: the verifier proves to the token endpoint who began it, the
    // state marks the redirect, and the nonce must come back inside the ID token.
    const Pkce pkce = Pkce::generate();
    const QString state = randomUrlSafe(24);
    const QString nonce = randomUrlSafe(24);

    RedirectListener listener(m_settings.callbackPath, state, m_idleTimeout);
    if (!listener.listen())
        throw IdentityProviderError(IdentityProviderError::Kind::browserUnavailable,
                                    QStringLiteral("Could not listen for the sign-in answer"));
    listener.start();
    // Built after listen, which settles the port. exchange sends this same string again, and the
    // provider compares the two.
    const QString redirectUri =
        QStringLiteral("http://127.0.0.1:%1%2").arg(listener.port()).arg(m_settings.callbackPath);

    QUrl authorize(m_settings.domain + QStringLiteral("/authorize"));
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("response_type"), QStringLiteral("code"));
    q.addQueryItem(QStringLiteral("client_id"), m_settings.clientId);
    // Encoded by hand because QUrlQuery leaves '+' as it is, which a form decoder reads as a
    // space. The state, nonce and challenge use only URL-safe characters and need none of this.
    q.addQueryItem(QStringLiteral("redirect_uri"), QString::fromLatin1(QUrl::toPercentEncoding(redirectUri)));
    q.addQueryItem(QStringLiteral("scope"), QString::fromLatin1(QUrl::toPercentEncoding(scope)));
    q.addQueryItem(QStringLiteral("audience"), QString::fromLatin1(QUrl::toPercentEncoding(audience)));
    q.addQueryItem(QStringLiteral("state"), state);
    q.addQueryItem(QStringLiteral("nonce"), nonce);
    q.addQueryItem(QStringLiteral("code_challenge"), pkce.challenge);
    q.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
    authorize.setQuery(q);

    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &listener, [&listener] {
        listener.finish(std::nullopt,
                        std::make_exception_ptr(IdentityProviderError(IdentityProviderError::Kind::timedOut,
                                                                      QStringLiteral("The sign-in timed out"))));
    });
    // The callback refers to a local object, so it has to be removed before login returns.
    const int cancelId = cancel.onCancel([&listener] {
        listener.finish(std::nullopt,
                        std::make_exception_ptr(IdentityProviderError(IdentityProviderError::Kind::cancelled,
                                                                      QStringLiteral("The sign-in was cancelled"))));
    });
    // Bounds the wait for the browser only; it is stopped before the code is exchanged.
    timeout.start(m_loginTimeout);
    // A browser that cannot start does not end the sign-in: the login page offers the address
    // to open by hand, and the listener waits for it as for the browser.
    struct Offered {
        // Withdraws the offered address on every way out, exceptions included, and so not before
        // the exchange has ended.
        ~Offered() { PendingSignIn::shared().clear(); }
    } offered;
    if (!listener.done()) {
        const bool opened = m_browser->open(authorize);
        if (!opened)
            qCWarning(lcSignInBrowser, "Could not open the web browser for sign-in; the address is offered to copy");
        PendingSignIn::shared().publish(authorize, !opened);
    }
    // Waiting for a signal that has already been emitted would never end, so done() is asked
    // first.
    if (!listener.done())
        co_await qCoro(&listener, &RedirectListener::finished);
    cancel.removeCallback(cancelId);
    timeout.stop();
    // Set by the time limit or by a cancellation. No browser is held in that case, as only a
    // redirect with a code leaves one.
    if (listener.m_error)
        std::rethrow_exception(listener.m_error);

    // Present here: finish is given a query whenever it is given no error.
    const QUrlQuery answer = *listener.m_query;
    if (answer.hasQueryItem(QStringLiteral("error")))
        throw IdentityProviderError(IdentityProviderError::Kind::providerRefused,
                                    QStringLiteral("The identity provider refused the sign-in (%1)")
                                        .arg(answer.queryItemValue(QStringLiteral("error")).left(64)));
    const QString code = answer.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    if (code.isEmpty())
        throw IdentityProviderError(IdentityProviderError::Kind::badResponse,
                                    QStringLiteral("The sign-in answer has no code"));
    std::exception_ptr failure;
    try {
        // The browser stays on hold during this call. Its page depends on whether the code yields
        // tokens and the ID token passes.
        WebCredentials credentials = co_await exchange(code, pkce.verifier, redirectUri, nonce, keys);
        // "Signed in" only once the sign-in is kept: the caller tells the browser.
        if (QTcpSocket *browser = listener.takeHeld())
            BrowserAnswer::shared().hold(browser);
        co_return credentials;
    } catch (const NetworkError &e) {
        listener.answer(false);
        // An error that carries a status means that the service did answer, so it is passed on
        // unchanged.
        if (e.statusCode())
            throw;
        const QString host = QUrl(m_settings.domain).host();
        qCWarning(lcSignInBrowser, "The sign-in service at %s cannot be reached for the tokens", qUtf8Printable(host));
        // Gives a lost connection the same kind as in fetchKeys, so callers see one error for a
        // provider out of reach. The underlying error's text is preferred for its detail.
        failure = std::make_exception_ptr(IdentityProviderError(
            IdentityProviderError::Kind::unreachable,
            QStringLiteral("The sign-in service at %1 cannot be reached: %2")
                .arg(host, e.underlyingError() ? e.underlyingError()->description() : e.description())));
    } catch (...) {
        listener.answer(false);
        throw;
    }
    std::rethrow_exception(failure);
}

// Trades the one-time code for tokens. The verifier, redirect address and nonce must be those of
// the authorize request: the provider checks the first two, and IdTokenVerifier the nonce.
QCoro::Task<WebCredentials> IdentityProviderClient::exchange(QString code, QString verifier, QString redirectUri,
                                                             QString nonce, QByteArray keys)
{

    QUrlQuery form;
    form.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("authorization_code"));
    form.addQueryItem(QStringLiteral("client_id"), m_settings.clientId);
    form.addQueryItem(QStringLiteral("code"), QString::fromLatin1(QUrl::toPercentEncoding(code)));
    form.addQueryItem(QStringLiteral("code_verifier"), verifier);
    form.addQueryItem(QStringLiteral("redirect_uri"), QString::fromLatin1(QUrl::toPercentEncoding(redirectUri)));
    const QJsonObject tokens = co_await postForm(m_settings.domain + QStringLiteral("/oauth/token"), form);

    WebCredentials credentials;
    credentials.accessToken = tokens.value(QStringLiteral("access_token")).toString();
    credentials.idToken = tokens.value(QStringLiteral("id_token")).toString();
    // Assigned only when the provider sent one, so its absence remains visible to the caller.
    if (tokens.value(QStringLiteral("refresh_token")).isString())
        credentials.refreshToken = tokens.value(QStringLiteral("refresh_token")).toString();
    credentials.tokenType = tokens.value(QStringLiteral("token_type")).toString();
    credentials.expiresIn = tokens.value(QStringLiteral("expires_in")).toInteger();
    credentials.scope = tokens.value(QStringLiteral("scope")).toString();
    // Checked before verification, so an answer without an ID token is reported as incomplete and
    // not as an invalid token.
    if (credentials.accessToken.isEmpty() || credentials.idToken.isEmpty())
        throw IdentityProviderError(IdentityProviderError::Kind::badResponse,
                                    QStringLiteral("The token answer is incomplete"));

    // The ID token is checked before anything in it is used, against the keys fetched as the
    // sign-in began.
    credentials.idTokenClaims = IdTokenVerifier::verify(credentials.idToken, keys, issuer(), m_settings.clientId, nonce,
                                                        QDateTime::currentSecsSinceEpoch());
    co_return credentials;
}

// Gets a new access token without the browser; no ID token is read or checked here.
QCoro::Task<RenewedTokens> IdentityProviderClient::renew(QString refreshToken)
{
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("refresh_token"));
    form.addQueryItem(QStringLiteral("client_id"), m_settings.clientId);
    form.addQueryItem(QStringLiteral("refresh_token"), QString::fromLatin1(QUrl::toPercentEncoding(refreshToken)));
    const QJsonObject tokens = co_await postForm(m_settings.domain + QStringLiteral("/oauth/token"), form);
    RenewedTokens renewed;
    renewed.accessToken = tokens.value(QStringLiteral("access_token")).toString();
    if (renewed.accessToken.isEmpty())
        throw IdentityProviderError(IdentityProviderError::Kind::badResponse,
                                    QStringLiteral("The token answer is incomplete"));
    // A provider may issue a new refresh token with each renewal. The field is filled only then,
    // and otherwise says nothing about the old one.
    if (tokens.value(QStringLiteral("refresh_token")).isString())
        renewed.refreshToken = tokens.value(QStringLiteral("refresh_token")).toString();
    co_return renewed;
}

// Unlike postForm, a refusal here is a NetworkError with the status, so a caller can recognise a
// 401 for an access token no longer accepted.
QCoro::Task<QJsonObject> IdentityProviderClient::userInfo(QString accessToken)
{
    HttpRequest request{QUrl(m_settings.domain + QStringLiteral("/userinfo"))};
    request.setMethod(QStringLiteral("GET"));
    request.setValue(QStringLiteral("Bearer ") + accessToken, QStringLiteral("Authorization"));
    HttpReply result;
    try {
        result = co_await m_transport->send(request);
    } catch (const TransportError &e) {
        throw NetworkError::connectionFailed(std::make_shared<TransportError>(e));
    }
    const int status = result.head.statusCode.value_or(0);
    // The error is given an empty body, so the provider's text does not travel with it.
    if (status != 200)
        throw NetworkError::httpError(status, QByteArray());
    const QJsonObject info = parseJsonObject(result.body, "user information");
    // The subject identifies the user, so information without it is of no use to a caller.
    if (!info.value(QStringLiteral("sub")).isString())
        throw IdentityProviderError(IdentityProviderError::Kind::badResponse,
                                    QStringLiteral("The user information has no subject"));
    co_return info;
}

// Success means only that the browser took the address; whether the provider ended its session is
// not known here.
QCoro::Task<> IdentityProviderClient::clearSession(bool federated)
{
    QUrl url(m_settings.domain + QStringLiteral("/v2/logout"));
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("client_id"), m_settings.clientId);
    if (federated)
        q.addQueryItem(QStringLiteral("federated"), QString());
    url.setQuery(q);
    // The provider's sign-in lives in the cookies of the browser that signed in; a request of
    // our own carries none of them and would end nothing. So the browser opens the address.
    if (!m_browser || !m_browser->open(url))
        throw IdentityProviderError(IdentityProviderError::Kind::browserUnavailable,
                                    QStringLiteral("Could not open the web browser for sign-out"));
    co_return;
}

} // namespace qw

#include "IdentityProvider.moc"
