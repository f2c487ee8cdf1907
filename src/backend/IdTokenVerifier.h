#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace qw {

// Checks an ID token before anything in it is used: RS256 signature against the provider's
// published keys (other algorithms refused), issuer, audience, expiry, issue time, nonce.
// A token refused throws IdentityProviderError (invalidIdToken).
class IdTokenVerifier {
public:
    // `jwks` is the provider's key set document.
    static QJsonObject verify(const QString &idToken, const QByteArray &jwks, const QString &issuer,
                              const QString &audience, const QString &nonce, qint64 nowSeconds,
                              qint64 leewaySeconds = 60);
    // Claims without any check (for tests and diagnostics).
    static QJsonObject decodeClaims(const QString &jwt);
};

} // namespace qw
