#pragma once

#include "Keychain.h"

#include <QByteArray>
#include <QString>

#include <memory>

struct _GDBusConnection;

namespace qw {

// The items in the desktop's Secret Service (libsecret), in its default collection, which is
// unlocked through the keyring's own prompt where it is locked.
class LibsecretBackend final : public SecretBackend {
public:
    LibsecretBackend();
    ~LibsecretBackend() override;
    int add(const QString &service, const QString &account, const QByteArray &data) override;
    int update(const QString &service, const QString &account, const QByteArray &data) override;
    int copy(const QString &service, const QString &account, QByteArray &data) override;
    int remove(const QString &service, const QString &account) override;
    void close() override;

private:
    int unlockDefaultCollection();
    int runPrompt(_GDBusConnection *bus, const QByteArray &prompt);
    int lookup(const QString &service, const QString &account, QByteArray *data);
    int store(const QString &service, const QString &account, const QByteArray &data);
    struct Prompting;
    std::unique_ptr<Prompting> m_prompting;
};

} // namespace qw
