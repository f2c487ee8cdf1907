#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace qw {

// A keyed hash of record uuids, so the store finds a record by uuid without decrypting its
// table: HMAC-SHA-256 under a key derived (HKDF-SHA-256) from the store's encryption key.
// The hash only narrows the search; the decrypted uuid decides.
class UuidIndexKey {
public:
    // Derived from the keychain's encryption key; none when no key is available.
    static std::optional<UuidIndexKey> current();
    static UuidIndexKey fromStoreKey(const QByteArray &storeKey);

    QString hash(const QString &uuid) const; // hex
    // Names this key without revealing it: an index built under another key is rebuilt.
    QString fingerprint() const;
    bool operator==(const UuidIndexKey &other) const { return m_key == other.m_key; }

private:
    explicit UuidIndexKey(QByteArray key) : m_key(std::move(key)) {}
    QByteArray mac(const QByteArray &data) const;
    QByteArray m_key;
};

} // namespace qw
