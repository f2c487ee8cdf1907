#pragma once

#include "backend/IdentityProvider.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>

#include <functional>
#include <optional>

namespace qw::test {

// Opens the provider's authorize address as a browser would and hands over where the provider
// sends the browser back to (the redirect with the code and state), without following it.
inline void askProvider(QNetworkAccessManager &manager, const QUrl &authorize, std::function<void(QUrl)> redirected)
{
    QNetworkRequest request(authorize);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = manager.get(request);
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, redirected = std::move(redirected)] {
        reply->deleteLater();
        redirected(QUrl(QString::fromUtf8(reply->rawHeader("Location"))));
    });
}

// Plays the user's browser at the development provider: opens the authorize URL, which
// approves at once, and follows its redirect to the loopback listener.
class TestBrowser final : public BrowserLauncher {
public:
    enum class Mode { follow, ignore, fail };
    Mode mode = Mode::follow;
    QList<QUrl> opened;
    QUrl redirectedTo;
    // The page the program's listener answered the redirect with, once it came.
    std::optional<int> pageStatus;
    QByteArray page;

    bool open(const QUrl &url) override
    {
        opened << url;
        if (mode == Mode::fail)
            return false;
        if (mode == Mode::ignore)
            return true;
        askProvider(manager, url, [this](const QUrl &location) {
            redirectedTo = location;
            pageStatus.reset();
            page.clear();
            QNetworkReply *reply = manager.get(QNetworkRequest(location));
            QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply] {
                reply->deleteLater();
                page = reply->readAll();
                pageStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            });
        });
        return true;
    }

private:
    QNetworkAccessManager manager;
};

} // namespace qw::test
