#include "ui/kit/CachedImage.h"
#include "ui/kit/RoundPortrait.h"

#include <QBuffer>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QImage>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTest>

using namespace qw::kit;
using Kind = AsyncImagePhase::Kind;

namespace {

QByteArray png(int w, int h, QColor color)
{
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return bytes;
}

// A local photo host that counts its hits and keeps the headers it was sent.
class PhotoHost {
public:
    PhotoHost()
    {
        m_server.route(QStringLiteral("/<arg>"), [this](const QString &name, const QHttpServerRequest &request) {
            ++m_hits[name];
            for (const auto &[key, value] : request.headers())
                m_headers.append(key.toLower());
            return respond(name);
        });
        m_port = m_server.listen(QHostAddress::LocalHost);
    }
    QUrl url(const QString &name) const { return QUrl(QStringLiteral("http://127.0.0.1:%1/%2").arg(m_port).arg(name)); }
    int hits(const QString &name) const { return m_hits.value(name); }
    bool sawHeader(const QByteArray &name) const { return m_headers.contains(name); }
    bool listening() const { return m_port != 0; }

private:
    QHttpServerResponse respond(const QString &name)
    {
        using Status = QHttpServerResponder::StatusCode;
        if (name == QLatin1String("photo.png")) {
            QHttpServerResponse response("image/png", png(30, 20, Qt::red));
            response.setHeader("Set-Cookie", "session=abc");
            return response;
        }
        if (name == QLatin1String("missing.png"))
            return QHttpServerResponse("image/png", png(4, 4, Qt::blue), Status::NotFound);
        if (name == QLatin1String("junk"))
            return QHttpServerResponse("text/html", "<html>not an image</html>");
        if (name == QLatin1String("big.png"))
            return QHttpServerResponse("image/png", QByteArray(5000, 'x'));
        if (name == QLatin1String("private.png")) {
            QHttpServerResponse response("text/plain", "no", Status::Unauthorized);
            response.setHeader("WWW-Authenticate", "Basic realm=\"photos\"");
            return response;
        }
        if (name == QLatin1String("to-file")) {
            QHttpServerResponse response("text/plain", "", Status::Found);
            response.setHeader("Location", "file:///etc/hostname");
            return response;
        }
        if (name == QLatin1String("to-photo")) {
            QHttpServerResponse response("text/plain", "", Status::Found);
            response.setHeader("Location", url(QStringLiteral("photo.png")).toEncoded());
            return response;
        }
        return QHttpServerResponse(Status::NotFound);
    }

    QHttpServer m_server;
    quint16 m_port = 0;
    QHash<QString, int> m_hits;
    QList<QByteArray> m_headers;
};

// The widget alone, over transparency.
QImage drawn(QWidget &widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, {}, {}, QWidget::DrawChildren);
    return image;
}

// Loads and waits for the end; returns every phase announced on the way.
QList<Kind> loadAndWait(ImageLoader &loader)
{
    QList<Kind> phases;
    QObject watch;
    QObject::connect(&loader, &ImageLoader::phaseChanged, &watch, [&] { phases.append(loader.phase().kind); });
    loader.load();
    if (!QTest::qWaitFor([&] { return loader.phase().kind != Kind::Empty; }, 5000))
        qWarning("the load did not end");
    return phases;
}

} // namespace

class ImagesTest : public QObject {
    Q_OBJECT
private slots:
    void init() { ImageCache::shared().clear(); }

    void allowedAddresses_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https") << "https://cdn.example.com/u/1.png" << true;
        QTest::newRow("http to 127.0.0.1") << "http://127.0.0.1:8080/p.png" << true;
        QTest::newRow("http to localhost") << "http://localhost/p.png" << true;
        QTest::newRow("http to ::1") << "http://[::1]:81/p.png" << true;
        QTest::newRow("http elsewhere") << "http://example.com/p.png" << false;
        QTest::newRow("loopback-looking name") << "http://127.0.0.1.example.com/p.png" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("data") << "data:image/png;base64,iVBORw0KGgo=" << false;
        QTest::newRow("ftp") << "ftp://example.com/p.png" << false;
        QTest::newRow("credentials in the address") << "https://ann:secret@example.com/p.png" << false;
        QTest::newRow("empty") << "" << false;
    }
    void allowedAddresses()
    {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        QCOMPARE(isAllowedImageUrl(QUrl(url)), allowed);
    }

    void refusedAddressesFailWithoutLoading_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("file") << "file:///etc/hostname";
        QTest::newRow("data") << "data:image/png;base64," + QString::fromLatin1(png(2, 2, Qt::red).toBase64());
        QTest::newRow("credentials") << "PHOTO_WITH_CREDENTIALS";
    }
    void refusedAddressesFailWithoutLoading()
    {
        QFETCH(QString, url);
        PhotoHost host;
        QUrl address(url);
        if (url == QLatin1String("PHOTO_WITH_CREDENTIALS")) {
            address = host.url(QStringLiteral("photo.png"));
            address.setUserInfo(QStringLiteral("ann:secret"));
        }
        ImageLoader loader(address);
        loader.load();
        QCOMPARE(loader.phase().kind, Kind::Failure);
        // A load begun after it reaches the host after anything the refused one could send.
        ImageLoader marker(host.url(QStringLiteral("marker")));
        marker.load();
        QTRY_COMPARE(host.hits(QStringLiteral("marker")), 1);
        QCOMPARE(host.hits(QStringLiteral("photo.png")), 0);
        QVERIFY(!host.sawHeader("authorization"));
    }

    void cachedPhotoIsNotFetchedAgain()
    {
        PhotoHost host;
        QVERIFY(host.listening());
        const QUrl url = host.url(QStringLiteral("photo.png"));
        ImageLoader first(url);
        QCOMPARE(loadAndWait(first), (QList<Kind>{Kind::Empty, Kind::Success}));
        QCOMPARE(first.phase().image.size(), QSize(30, 20));
        QVERIFY(ImageCache::shared().contains(url));

        // Shown at once from the cache: no request, no empty phase in between.
        ImageLoader second(url);
        QSignalSpy phases(&second, &ImageLoader::phaseChanged);
        second.load();
        QCOMPARE(second.phase().kind, Kind::Success);
        QCOMPARE(phases.size(), 1);
        QCOMPARE(host.hits(QStringLiteral("photo.png")), 1);
    }

    void onlyStatus200IsCached()
    {
        PhotoHost host;
        const QUrl url = host.url(QStringLiteral("missing.png"));
        ImageLoader first(url);
        loadAndWait(first);
        // The body of an error answer is shown when it is an image, but never stored.
        QCOMPARE(first.phase().kind, Kind::Success);
        QVERIFY(!ImageCache::shared().contains(url));
        ImageLoader second(url);
        QCOMPARE(loadAndWait(second), (QList<Kind>{Kind::Empty, Kind::Success}));
        QCOMPARE(host.hits(QStringLiteral("missing.png")), 2);
    }

    void undecodableBytesFail()
    {
        PhotoHost host;
        const QUrl url = host.url(QStringLiteral("junk"));
        ImageLoader loader(url);
        loadAndWait(loader);
        QCOMPARE(loader.phase().kind, Kind::Failure);
        // Stored (status 200), but a stored body that is no image counts as a miss.
        QVERIFY(ImageCache::shared().contains(url));
        QCOMPARE(loadAndWait(loader), (QList<Kind>{Kind::Empty, Kind::Failure}));
        QCOMPARE(host.hits(QStringLiteral("junk")), 2);
    }

    // The image manager is no child of the application: one deleted with qApp's children ends
    // its HTTP thread after the application has gone, which crashed a test at exit.
    void imageNetworkGoesBeforeTheApplication()
    {
        PhotoHost host;
        QVERIFY(host.listening());
        ImageLoader loader(host.url(QStringLiteral("junk")));
        loadAndWait(loader);
        QVERIFY(qApp->findChildren<QNetworkAccessManager *>().isEmpty());
    }

    void overSizeBodyIsRefused()
    {
        PhotoHost host;
        const QUrl url = host.url(QStringLiteral("big.png"));
        ImageLoader loader(url, 1000);
        loadAndWait(loader);
        QCOMPARE(loader.phase().kind, Kind::Failure);
        QVERIFY(!ImageCache::shared().contains(url));
        ImageLoader roomy(url, 10'000);
        loadAndWait(roomy);
        QCOMPARE(roomy.phase().kind, Kind::Failure); // fetched whole, but no image
        QVERIFY(ImageCache::shared().contains(url));
    }

    void noCredentialReachesTheHost()
    {
        PhotoHost host;
        // The photo sets a cookie; the 404 photo is fetched twice after it.
        for (const QString &name : {QStringLiteral("photo.png"), QStringLiteral("missing.png"),
                                    QStringLiteral("missing.png"), QStringLiteral("private.png")}) {
            ImageLoader loader(host.url(name));
            loadAndWait(loader);
        }
        ImageLoader privatePhoto(host.url(QStringLiteral("private.png")));
        loadAndWait(privatePhoto);
        QCOMPARE(privatePhoto.phase().kind, Kind::Failure);
        QCOMPARE(host.hits(QStringLiteral("missing.png")), 2);
        QVERIFY(!host.sawHeader("authorization"));
        QVERIFY(!host.sawHeader("cookie"));
    }

    void redirectsFollowTheSameRules()
    {
        PhotoHost host;
        ImageLoader toFile(host.url(QStringLiteral("to-file")));
        loadAndWait(toFile);
        QCOMPARE(toFile.phase().kind, Kind::Failure);
        ImageLoader toPhoto(host.url(QStringLiteral("to-photo")));
        loadAndWait(toPhoto);
        QCOMPARE(toPhoto.phase().kind, Kind::Success);
    }

    void decodingKeepsQtsAllocationLimit()
    {
        // A header that claims 40000 x 40000 pixels (several gigabytes) gives no image.
        QByteArray ppm("P6\n40000 40000\n255\n");
        ppm.append(QByteArray(64, '\x7f'));
        QVERIFY(ImageLoader::decodeImage(ppm).isNull());
        QVERIFY(QImageReader::allocationLimit() > 0);
        QVERIFY(ImageLoader::decodeImage(QByteArray()).isNull());
        QCOMPARE(ImageLoader::decodeImage(png(3, 2, Qt::red)).size(), QSize(3, 2));
    }

    void cachedImageViewShowsEachPhase()
    {
        PhotoHost host;
        QStringList built;
        auto content = [&](const AsyncImagePhase &phase) -> std::unique_ptr<QWidget> {
            const char *names[] = {"success", "failure", "empty"};
            built.append(QString::fromLatin1(names[int(phase.kind)]));
            return std::make_unique<QWidget>();
        };
        CachedAsyncImage view(host.url(QStringLiteral("photo.png")), content);
        // Never on screen: nothing loads, by the time a load begun after it has reached the host.
        ImageLoader marker(host.url(QStringLiteral("marker")));
        marker.load();
        QTRY_COMPARE(host.hits(QStringLiteral("marker")), 1);
        QCOMPARE(host.hits(QStringLiteral("photo.png")), 0);
        QCOMPARE(built, QStringList{QStringLiteral("empty")});
        view.show();
        QTRY_COMPARE(view.loader()->phase().kind, Kind::Success);
        QCOMPARE(built.last(), QStringLiteral("success"));
        QCOMPARE(view.findChildren<QWidget *>().size(), 1);
        // Coming on screen again loads again, from the cache this time.
        view.hide();
        view.show();
        QCOMPARE(view.loader()->phase().kind, Kind::Success);
        QCOMPARE(host.hits(QStringLiteral("photo.png")), 1);
    }

    void fitRectangles_data()
    {
        QTest::addColumn<QSizeF>("photo");
        QTest::addColumn<QSizeF>("space");
        QTest::addColumn<QRectF>("expected");
        QTest::newRow("square in square") << QSizeF(100, 100) << QSizeF(80, 80) << QRectF(0, 0, 80, 80);
        QTest::newRow("aspect 1.5") << QSizeF(150, 100) << QSizeF(80, 80) << QRectF(0, 40.0 / 3, 80, 160.0 / 3);
        QTest::newRow("aspect 0.5") << QSizeF(50, 100) << QSizeF(80, 80) << QRectF(20, 0, 40, 80);
        QTest::newRow("wide space") << QSizeF(10, 10) << QSizeF(120, 80) << QRectF(20, 0, 80, 80);
        QTest::newRow("zero height") << QSizeF(10, 10) << QSizeF(80, 0) << QRectF();
    }
    void fitRectangles()
    {
        QFETCH(QSizeF, photo);
        QFETCH(QSizeF, space);
        QFETCH(QRectF, expected);
        const QRectF r = portraitFitRect(photo, space);
        QVERIFY2(qAbs(r.x() - expected.x()) < 1e-9 && qAbs(r.y() - expected.y()) < 1e-9 &&
                     qAbs(r.width() - expected.width()) < 1e-9 && qAbs(r.height() - expected.height()) < 1e-9,
                 qPrintable(QStringLiteral("%1 %2 %3 %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height())));
    }

    void portraitStates()
    {
        PhotoHost host;
        RoundPortrait portrait;
        portrait.resize(80, 80);
        portrait.show();
        QVERIFY(!portrait.loader());
        const QImage placeholder = drawn(portrait);
        // The symbol sits in the centred 40 x 40 box, without a ring at the edge.
        int inside = 0, outside = 0;
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 80; ++x) {
                const bool inBox = x >= 20 && x < 60 && y >= 20 && y < 60;
                (inBox ? inside : outside) += qAlpha(placeholder.pixel(x, y)) > 0;
            }
        QVERIFY(inside > 50);
        QCOMPARE(outside, 0);

        portrait.setUrl(host.url(QStringLiteral("photo.png")));
        QVERIFY(portrait.loader());
        QCOMPARE(portrait.loader()->phase().kind, Kind::Empty);
        QVERIFY(portrait.findChild<QWidget *>()->isVisible()); // the spinner
        QTRY_COMPARE(portrait.loader()->phase().kind, Kind::Success);
        const QImage photo = drawn(portrait);
        QCOMPARE(QColor(photo.pixel(40, 40)), QColor(Qt::red));
        QCOMPARE(qAlpha(photo.pixel(40, 5)), 0); // the band above a 1.5 photo
        QCOMPARE(qAlpha(photo.pixel(2, 2)), 0);  // outside the circle
        const QColor ring = photo.pixelColor(40, 0);
        QVERIFY2(ring.red() > 200 && ring.green() > 200 && ring.alpha() > 60, qPrintable(ring.name(QColor::HexArgb)));

        // Another address loads its own photo rather than keeping the old one.
        ImageLoader *before = portrait.loader();
        portrait.setUrl(host.url(QStringLiteral("junk")));
        QVERIFY(portrait.loader() != before);
        QTRY_COMPARE(portrait.loader()->phase().kind, Kind::Failure);
        QCOMPARE(host.hits(QStringLiteral("junk")), 1);
        const QImage failed = drawn(portrait);
        int reddish = 0;
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 80; ++x) {
                const QColor c = failed.pixelColor(x, y);
                reddish += c.alpha() > 100 && c.red() > 150 && c.green() < 120;
            }
        QVERIFY(reddish > 10);

        portrait.setUrl(std::nullopt);
        QVERIFY(!portrait.loader());
    }

    void rowLayout_data()
    {
        QTest::addColumn<int>("items");
        QTest::addColumn<int>("max");
        QTest::addColumn<qreal>("overlap");
        QTest::addColumn<QList<qreal>>("portraitX");
        QTest::addColumn<qreal>("badgeX"); // -1: no badge
        QTest::addColumn<QString>("badgeText");
        QTest::newRow("no items") << 0 << 3 << 8.0 << QList<qreal>{} << -1.0 << "";
        QTest::newRow("three of three") << 3 << 3 << 8.0 << QList<qreal>{0, 24, 48} << -1.0 << "";
        QTest::newRow("five of three") << 5 << 3 << 8.0 << QList<qreal>{0, 24, 48} << 72.0 << "+ 2";
        QTest::newRow("none shown") << 4 << 0 << 8.0 << QList<qreal>{} << 0.0 << "+ 4";
        QTest::newRow("touching") << 2 << 5 << 0.0 << QList<qreal>{0, 32} << -1.0 << "";
        QTest::newRow("stacked") << 3 << 5 << 32.0 << QList<qreal>{0, 0, 0} << -1.0 << "";
        QTest::newRow("negative overlap leaves a gap") << 2 << 1 << -4.0 << QList<qreal>{0} << 36.0 << "+ 1";
        QTest::newRow("negative maximum") << 2 << -1 << 8.0 << QList<qreal>{} << 0.0 << "+ 2";
    }
    void rowLayout()
    {
        QFETCH(int, items);
        QFETCH(int, max);
        QFETCH(qreal, overlap);
        QFETCH(QList<qreal>, portraitX);
        QFETCH(qreal, badgeX);
        QFETCH(QString, badgeText);
        const auto layout = PortraitRow::layoutFor(items, max, overlap, QSizeF(32, 32));
        QCOMPARE(layout.portraits.size(), portraitX.size());
        for (qsizetype i = 0; i < portraitX.size(); ++i) {
            QCOMPARE(layout.portraits[i].x(), portraitX[i]);
            QCOMPARE(layout.portraits[i].size(), QSizeF(32, 32));
        }
        QCOMPARE(layout.badge.has_value(), badgeX >= 0);
        if (layout.badge) {
            QCOMPARE(layout.badge->x(), badgeX);
            QCOMPARE(layout.badge->size(), QSizeF(35, 20));
            QCOMPARE(layout.badge->center().y(), 16.0);
            QCOMPARE(PortraitRow::badgeText(layout.hiddenCount), badgeText);
        }
    }

    void rowKeepsPortraitsByPosition()
    {
        PhotoHost host;
        auto item = [&](const QString &name) { return PortraitRow::Item::withUrl(host.url(name)); };
        PortraitRow row(3, 8, {item(QStringLiteral("photo.png")), item(QStringLiteral("missing.png"))}, QSizeF(32, 32));
        QCOMPARE(row.items().first().id.size(), 36);
        QCOMPARE(row.items().first().id, row.items().first().id.toUpper());
        QCOMPARE(row.sizeHint(), QSize(56, 32));
        row.show();
        const QList<RoundPortrait *> before = row.portraits();
        QCOMPARE(before.size(), 2);
        row.setItems({item(QStringLiteral("photo.png")), item(QStringLiteral("missing.png")),
                      item(QStringLiteral("junk")), item(QStringLiteral("junk"))});
        QCOMPARE(row.portraits().size(), 3);
        QCOMPARE(row.portraits().mid(0, 2), before);
        QCOMPARE(row.sizeHint(), QSize(72 + 35, 32));
        QTRY_COMPARE(row.portraits().at(2)->loader()->phase().kind, Kind::Failure);
    }
};

QTEST_MAIN(ImagesTest)
#include "tst_images.moc"
