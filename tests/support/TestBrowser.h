#pragma once

#include "backend/IdentityProvider.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>

namespace qw::test {

// Plays the user's browser at the development provider: opens the authorize URL, which
// approves at once, and follows its redirect to the loopback listener.
class TestBrowser final : public BrowserLauncher {
public:
    enum class Mode { follow, ignore, fail };
    Mode mode = Mode::follow;
    QList<QUrl> opened;
    QUrl redirectedTo;

    bool open(const QUrl &url) override
    {
        opened << url;
        if (mode == Mode::fail)
            return false;
        if (mode == Mode::ignore)
            return true;
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply *reply = manager.get(request);
        QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply] {
            reply->deleteLater();
            const QUrl location(QString::fromUtf8(reply->rawHeader("Location")));
            redirectedTo = location;
            manager.get(QNetworkRequest(location));
        });
        return true;
    }

private:
    QNetworkAccessManager manager;
};

} // namespace qw::test
