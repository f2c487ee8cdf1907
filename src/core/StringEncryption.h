#pragma once

#include "Error.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace qw {

class StringEncryptionError : public Error {
public:
    enum class Kind {
        failedEncodingStringToData,
        failedBase64Encoding,
        failedBase64Decoding,
        decryptionFailed,
        encryptionKeyNotAvailable,
        invalidCiphertext
    };
    explicit StringEncryptionError(Kind kind);
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// AES-256-GCM; the sealed form is base64(nonce[12] || ciphertext || tag[16]).
QString sealText(const QString &text, const QByteArray &key);
std::optional<QString> openText(const QString &text, const QByteArray &key);

// With the keychain's key. Encryption never falls back to a plain form: without a key, or
// when sealing fails, it throws and nothing is written.
QString encryptThrowing(const QString &text);
QString decryptThrowing(const QString &text);

// Never fails: on any error logs "Decryption failed: %s" and returns the input read as
// plain base64 of UTF-8, else "".
QString decrypted(const QString &text);

} // namespace qw
