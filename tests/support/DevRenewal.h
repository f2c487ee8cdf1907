#pragma once

#include "DevServer.h"
#include "backend/TokenRefresh.h"

namespace qw::test {

// Renews with a token the development backend minted, as its provider would; renewals counted.
class DevRenewal final : public TokenRenewalClient {
public:
    explicit DevRenewal(dev::DevServer *server) : server(server) {}
    dev::DevServer *server;
    int calls = 0;
    QCoro::Task<RenewedTokens> renew(QString) override
    {
        ++calls;
        co_return RenewedTokens{server->mintAccessToken(), std::nullopt};
    }
};

} // namespace qw::test
