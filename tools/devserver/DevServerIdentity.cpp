// The provider half: filled in with sign-in.
#include "DevServer.h"

namespace qw::dev {

struct DevServer::SigningKey {};

DevServer::~DevServer() = default;

void DevServer::initSigningKey() {}
QByteArray DevServer::jwks() const { return "{\"keys\":[]}"; }

std::optional<QString> DevServer::matchIdentity(const QString &, const QStringList &) const { return std::nullopt; }

DevServer::Answer DevServer::answerIdentity(const QString &, const QHttpServerRequest &)
{
    return {404, QByteArray()};
}

} // namespace qw::dev
