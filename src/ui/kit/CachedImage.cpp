/*
 * Fetches remote images and shows them in widgets. A load tries the shared in-memory cache first,
 * then sends a GET whose reply handlers check redirects and size as the answer comes in.
 * finished() stores the body, decodes it on a pool thread and returns to the main thread to set
 * the phase. Each phase change makes CachedAsyncImage throw away its child widget and build a new
 * one from its content function.
 */
#include "CachedImage.h"
#include "AccessibleTree.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QHostAddress>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QShowEvent>
#include <QThreadPool>
#include <QVBoxLayout>

#include <utility>

namespace qw::kit {

namespace {

constexpr int requestTimeoutMs = 60'000;
constexpr int maximumRedirects = 5;

// The pointer lives in a function of its own because the clean-up routine takes no captures: both
// it and imageNetwork() reach the manager through this reference, and the routine leaves it null.
QNetworkAccessManager *&imageNetworkSlot()
{
    static QNetworkAccessManager *manager = nullptr;
    return manager;
}

// A manager of its own: nothing of the backend client (its bearer token, its interceptors)
// and no cookie or HTTP cache reaches an image request. It goes while the application still
// is one: as a child of qApp it went after, and its HTTP thread, ending then, could deliver an
// event to an application no longer there (a crash at exit).
QNetworkAccessManager &imageNetwork()
{
    QNetworkAccessManager *&manager = imageNetworkSlot();
    if (!manager) {
        manager = new QNetworkAccessManager;
        manager->setCache(nullptr);
        manager->setCookieJar(nullptr);
        qAddPostRoutine([] { delete std::exchange(imageNetworkSlot(), nullptr); });
    }
    return *manager;
}

// The HTTP cache is bypassed both ways, so ImageCache is the one place a body is kept. With
// UserVerifiedRedirectPolicy a redirect waits until redirectAllowed() is emitted, which lets
// load() check each target first.
QNetworkRequest imageRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(requestTimeoutMs);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(maximumRedirects);
    return request;
}

// Path segments are normalised, so "/a/../b.png" and "/b.png" share an entry. The query stays in
// the key: the same path with another query is another image.
QString cacheKey(const QUrl &url) { return url.adjusted(QUrl::NormalizePathSegments).toString(QUrl::FullyEncoded); }

} // namespace

bool isAllowedImageUrl(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    if (url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(url.host());
    return !address.isNull() && address.isLoopback();
}

ImageCache &ImageCache::shared()
{
    static ImageCache cache;
    return cache;
}

// Hands out a copy, so the caller's bytes stay valid when the entry is evicted or replaced.
std::optional<QByteArray> ImageCache::lookup(const QUrl &url) const
{
    if (const QByteArray *body = m_entries.object(cacheKey(url)))
        return *body;
    return std::nullopt;
}

void ImageCache::store(const QUrl &url, const QByteArray &body)
{
    // The cost is in whole KiB and at least 1, since a 500-byte body would otherwise count as 0
    // and escape the bound. The cache owns the new array and drops the least recently used entries
    // to make room.
    m_entries.insert(cacheKey(url), new QByteArray(body), qMax<qsizetype>(1, body.size() / 1024));
}

void ImageCache::clear() { m_entries.clear(); }

ImageLoader::ImageLoader(QUrl url, qint64 maximumBytes, QObject *parent)
    : QObject(parent), m_url(std::move(url)), m_maximumBytes(maximumBytes)
{}

ImageLoader::~ImageLoader()
{
    // Loads end with their loader; nothing is delivered to a loader that is gone.
    for (const QPointer<QNetworkReply> &reply : std::as_const(m_loads)) {
        if (reply) {
            // Disconnected before the abort, because abort() emits finished() at once and would
            // call into a loader that is being destroyed.
            reply->disconnect(this);
            reply->abort();
            reply->deleteLater();
        }
    }
}

// Uses no state of a loader, so it can run on the main thread for cached bytes and on a pool
// thread for downloaded ones.
QImage ImageLoader::decodeImage(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return {};
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    return reader.read(); // the first image of an animation or a multi-image file
}

void ImageLoader::setPhase(AsyncImagePhase phase)
{
    m_phase = std::move(phase);
    emit phaseChanged();
}

void ImageLoader::load()
{
    // A cached body that does not decode is not an error: the load goes on to the network.
    if (const std::optional<QByteArray> stored = ImageCache::shared().lookup(m_url)) {
        QImage image = decodeImage(*stored);
        if (!image.isNull()) {
            setPhase(AsyncImagePhase::success(std::move(image)));
            return;
        }
    }
    if (!isAllowedImageUrl(m_url)) {
        setPhase(AsyncImagePhase::failure(tr("The image address is not allowed.")));
        return;
    }
    // A repeated load goes back to the empty phase, so an image shown before disappears until the
    // new answer is in.
    setPhase(AsyncImagePhase::empty());

    QNetworkReply *reply = imageNetwork().get(imageRequest(m_url));
    m_loads.append(reply);
    // Shared between the handlers below and finished(); each load has its own pair, so loads
    // running side by side do not mix their bytes.
    auto body = std::make_shared<QByteArray>();
    auto tooLarge = std::make_shared<bool>(false);
    const qint64 limit = m_maximumBytes;
    // An aborted redirect ends in finished() as a cancelled operation and so as a failure.
    connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl &target) {
        if (isAllowedImageUrl(target))
            emit reply->redirectAllowed();
        else
            reply->abort();
    });
    // Refuses a body by its announced length before it is downloaded. The header may be absent, so
    // the bytes received are counted below as well. A body of exactly `limit` bytes is accepted.
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, limit, tooLarge] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > limit) {
            *tooLarge = true;
            reply->abort();
        }
    });
    connect(reply, &QIODevice::readyRead, reply, [reply, limit, body, tooLarge] {
        body->append(reply->readAll());
        if (body->size() > limit) {
            *tooLarge = true;
            // Both this and the flag come before abort(), which runs finished() before it returns.
            body->clear();
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, body, tooLarge] { finished(reply, body, tooLarge); });
}

void ImageLoader::finished(QNetworkReply *reply, const std::shared_ptr<QByteArray> &body,
                           const std::shared_ptr<bool> &tooLarge)
{
    // Deleted later, not here, since this runs inside one of the reply's own signals.
    reply->deleteLater();
    m_loads.removeAll(reply);
    // Asked first: the abort for size also reports a cancelled operation, and the check below
    // would hide the real reason.
    if (*tooLarge) {
        setPhase(AsyncImagePhase::failure(tr("The image is too large.")));
        return;
    }
    // An HTTP error status is no failure by itself: its body is decoded all the same.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status means that no HTTP answer came, for example when the host was not found.
    if (!status.isValid() || reply->error() == QNetworkReply::OperationCanceledError) {
        setPhase(AsyncImagePhase::failure(reply->errorString()));
        return;
    }
    body->append(reply->readAll());
    // Another status may still carry a picture: a 404 with an image body is shown but fetched
    // again on the next load.
    if (status.toInt() == 200)
        ImageCache::shared().store(m_url, *body);
    // Downloaded bytes are decoded off the main thread; the phase is set back on it.
    QPointer<ImageLoader> self(this);
    // The task takes its own copy of the bytes and does not touch the loader on the pool thread.
    // The result is posted to qApp because the loader may be gone by then; `self` is tested on the
    // main thread, where it is null in that case.
    QThreadPool::globalInstance()->start([self, bytes = *body] {
        QImage image = decodeImage(bytes);
        QMetaObject::invokeMethod(
            qApp,
            [self, image = std::move(image)]() mutable {
                if (!self)
                    return;
                if (image.isNull())
                    self->setPhase(AsyncImagePhase::failure(tr("The image could not be decoded.")));
                else
                    self->setPhase(AsyncImagePhase::success(std::move(image)));
            },
            Qt::QueuedConnection);
    });
}

CachedAsyncImage::CachedAsyncImage(const QUrl &url, Content content, QWidget *parent)
    : QWidget(parent), m_loader(new ImageLoader(url, defaultMaximumImageBytes, this)), m_content(std::move(content))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    connect(m_loader, &ImageLoader::phaseChanged, this, &CachedAsyncImage::rebuild);
    // Shows the content for the empty phase before the first load starts.
    rebuild();
}

void CachedAsyncImage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, such as a window restored from its
    // minimised state; they start no new load.
    if (!event->spontaneous())
        m_loader->load();
}

// An empty content function or a null result leaves the widget blank. m_shown is cleared first, so
// neither early return keeps a pointer to the deleted widget; the layout makes the new one a child
// of this widget.
void CachedAsyncImage::rebuild()
{
    deleteAnnounced(m_shown);
    m_shown = nullptr;
    if (!m_content)
        return;
    std::unique_ptr<QWidget> made = m_content(m_loader->phase());
    if (!made)
        return;
    m_shown = made.release();
    layout()->addWidget(m_shown);
}

} // namespace qw::kit
