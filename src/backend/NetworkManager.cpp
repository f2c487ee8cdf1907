/*
 * Sends backend requests and, when one is refused with 401 or 403, renews the tokens and repeats
 * it once. Every failure of a plain send leaves as a NetworkError, which lets the refresh path
 * decide by status alone. The session generation is read before the first send and carried through
 * to the logout notification, so that the notification names the sign-in the request started
 * under. The stored credentials are the shared state: a renewal must be saved before the repeat
 * reads its header from them.
 */
#include "NetworkManager.h"

#include "AuthState.h"
#include "core/Helpers.h"
#include "core/Logging.h"

#include <QCoreApplication>
#include <QThread>

QW_LOGGING_CATEGORY(lcNetworkManager, "NetworkManager")

namespace qw {

NetworkManagerImpl::NetworkManagerImpl(std::shared_ptr<HttpTransport> transport,
                                       std::shared_ptr<KeychainManager> keychain,
                                       std::shared_ptr<TokenRefreshing> tokenRefresh)
    : m_transport(std::move(transport)), m_keychain(std::move(keychain)), m_tokenRefresh(std::move(tokenRefresh))
{}

std::shared_ptr<NetworkManagerImpl> NetworkManagerImpl::shared()
{
    // A function-local static is built on first use, once even when several threads arrive
    // together.
    static auto instance = std::make_shared<NetworkManagerImpl>(
        HttpTransportImpl::shared(), KeychainManagerImpl::shared(), TokenRefreshManager::shared());
    return instance;
}

QCoro::Task<QByteArray> NetworkManagerImpl::send(HttpRequest request)
{
    // Eight characters of a UUID tie together the log lines of one request.
    const QString requestId = newUuidString().left(8);
    qCDebug(lcNetworkManager, "[%s] %s %s", qPrintable(requestId),
            qPrintable(request.method().value_or(QStringLiteral("GET"))),
            request.url() ? qPrintable(request.url()->toString(QUrl::FullyEncoded)) : "unknown");
    try {
        const HttpReply result = co_await m_transport->send(request);
        // Thrown inside the try on purpose: the first handler below logs it and passes it on
        // unchanged, as it does for httpError.
        if (!result.head.statusCode)
            throw NetworkError(QStringLiteral("Invalid response type"));
        const int status = *result.head.statusCode;
        logResponse(requestId, status, result.body);
        if (status >= 200 && status <= 299)
            co_return result.body;
        throw NetworkError::httpError(status, result.body);
    } catch (const NetworkError &error) {
        // The handlers run from the most derived type to the most general. NetworkError is itself
        // an Error, so with the Error handler first a 401 would be wrapped as a connection failure
        // and lose its status code.
        qCDebug(lcNetworkManager, "[%s] Network error: %s", qPrintable(requestId), qPrintable(error.message()));
        throw;
    } catch (const TransportError &error) {
        qCDebug(lcNetworkManager, "[%s] Request failed: %s", qPrintable(requestId), qPrintable(error.description()));
        // The copy is made as a TransportError because NetworkError::isRetryable looks for that
        // type.
        throw NetworkError::connectionFailed(std::make_shared<TransportError>(error));
    } catch (const Error &error) {
        qCDebug(lcNetworkManager, "[%s] Request failed: %s", qPrintable(requestId), qPrintable(error.description()));
        throw NetworkError::connectionFailed(std::make_shared<Error>(error));
    } catch (const std::exception &error) {
        const QString text = errorDescription(error);
        qCDebug(lcNetworkManager, "[%s] Request failed: %s", qPrintable(requestId), qPrintable(text));
        throw NetworkError::connectionFailed(std::make_shared<Error>(text));
    }
}

QCoro::Task<QByteArray> NetworkManagerImpl::sendWithTokenRefresh(HttpRequest request)
{
    // The sign-in this request belongs to, should its refusal end the session.
    const quint64 generation = SessionNotifications::shared().sessionGeneration();
    // A handler cannot contain co_await, so the refusal is copied out and the renewal starts after
    // the catch block.
    std::optional<NetworkError> refusal;
    try {
        co_return co_await send(request);
    } catch (const NetworkError &error) {
        if (!error.isAuthenticationError())
            throw;
        refusal = error;
    }
    co_return co_await renewAndRepeat(std::move(request), *refusal, generation);
}

QCoro::Task<QByteArray> NetworkManagerImpl::renewAndRepeat(HttpRequest request, NetworkError refusal,
                                                           quint64 sessionGeneration)
{
    // The refusal must carry a status code; the isAuthenticationError check in
    // sendWithTokenRefresh ensures it.
    qCDebug(lcNetworkManager, "Received %ld error, attempting token refresh...", long(*refusal.statusCode()));
    std::optional<QString> renewalFailure;
    try {
        // Another request may have renewed while this one was under way: then the stored
        // bearer differs from the one sent, and the refresh token is not spent again.
        std::optional<QString> stored;
        // If the header cannot be read, stored stays empty and the condition below chooses
        // renewal.
        try {
            stored = m_keychain->authorizationHeader().value(QStringLiteral("Authorization"));
        } catch (const std::exception &) {
        }
        const auto sent = request.value(QStringLiteral("Authorization"));
        // Sent "Bearer A" with "Bearer B" now stored skips the renewal and goes straight to the
        // repeat; equal values, or either one missing, renew.
        if (!stored || !sent || *stored == *sent) {
            const UserAPIResponse renewed = co_await m_tokenRefresh->refreshToken();
            auto saving = m_keychain->saveUserCredentials(renewed);
            // Awaited before going on, because the repeat takes its header from the keychain. A
            // failed save counts as a failed renewal.
            co_await std::move(saving);
        }
    } catch (const std::exception &error) {
        qCDebug(lcNetworkManager, "Token refresh failed: %s", qPrintable(errorDescription(error)));
        renewalFailure = signOutReason(error);
    }
    if (renewalFailure) {
        postTokenRefreshFailed(sessionGeneration, *renewalFailure);
        // The caller gets the original 401 or 403, while the renewal's own error only supplies the
        // reason in the notification.
        throw refusal;
    }

    HttpRequest repeated = request;
    try {
        const HeaderMap header = m_keychain->authorizationHeader();
        // Stored headers replace those of the same name in the copy; setValue takes the value
        // first, then the name.
        for (auto it = header.cbegin(); it != header.cend(); ++it)
            repeated.setValue(it.value(), it.key());
    } catch (const std::exception &) {
        // The copy keeps the headers it came with.
    }
    qCDebug(lcNetworkManager, "Token refreshed successfully, retrying request...");

    QString secondRefusal;
    try {
        // Calls send rather than sendWithTokenRefresh, so a second refusal cannot start another
        // renewal.
        co_return co_await send(repeated);
    } catch (const NetworkError &error) {
        // Only a second refusal means the session is gone; any other failure is itself.
        if (!error.isAuthenticationError())
            throw;
        qCDebug(lcNetworkManager, "Token refresh failed: %s", qPrintable(error.description()));
        secondRefusal = signOutReason(error);
    }
    postTokenRefreshFailed(sessionGeneration, secondRefusal + QStringLiteral(", also once it was renewed"));
    throw refusal;
}

void NetworkManagerImpl::postTokenRefreshFailed(quint64 sessionGeneration, const QString &reason)
{
    auto post = [sessionGeneration, reason] {
        qCDebug(lcNetworkManager, "Token refresh failed, posting notification for logout...");
        SessionNotifications::shared().postTokenRefreshFailed(sessionGeneration, reason);
    };
    // A blocking queued call from the application's own thread would deadlock, so that thread
    // posts directly, as does a process without an application object. Other threads wait here
    // until the main event loop has run the post, so the caller sees its error only after the
    // notification went out.
    if (QCoreApplication::instance() && QThread::currentThread() != QCoreApplication::instance()->thread())
        QMetaObject::invokeMethod(QCoreApplication::instance(), post, Qt::BlockingQueuedConnection);
    else
        post();
}

// Bodies carry the user's texts, suggestions and names: only their size is logged.
void NetworkManagerImpl::logResponse(const QString &requestId, int statusCode, const QByteArray &body) const
{
    // The casts match the printf-style %ld and %lld, whose argument sizes must agree on every
    // platform.
    qCDebug(lcNetworkManager, "[%s] Response (%ld): %lld bytes", qPrintable(requestId), long(statusCode),
            static_cast<long long>(body.size()));
}

} // namespace qw
