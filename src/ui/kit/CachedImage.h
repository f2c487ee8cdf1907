#pragma once

#include <QByteArray>
#include <QCache>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

namespace qw::kit {

// How far the load of one remote image has come.
struct AsyncImagePhase {
    enum class Kind { Success, Failure, Empty };
    Kind kind = Kind::Empty;
    QImage image;  // Success
    QString error; // Failure: a short description, never the address

    static AsyncImagePhase success(QImage image) { return {Kind::Success, std::move(image), {}}; }
    static AsyncImagePhase failure(QString error) { return {Kind::Failure, {}, std::move(error)}; }
    static AsyncImagePhase empty() { return {}; }
};

// Image addresses come from the identity provider and the backend: only https, or http to a
// loopback host (the development backend), and never with credentials in the address.
bool isAllowedImageUrl(const QUrl &url);

inline constexpr qint64 defaultMaximumImageBytes = 8 * 1024 * 1024;

// The process-wide store of downloaded image bodies, kept in memory and bounded in size.
// Only answers with status 200 go in.
class ImageCache {
public:
    static ImageCache &shared();
    std::optional<QByteArray> lookup(const QUrl &url) const;
    void store(const QUrl &url, const QByteArray &body);
    bool contains(const QUrl &url) const { return lookup(url).has_value(); }
    void clear();

private:
    mutable QCache<QString, QByteArray> m_entries{32 * 1024}; // cost in KiB
};

// Loads one image for display: the shared cache first, otherwise a plain GET without cookies
// or credentials. Every assignment of the phase is announced, equal values included.
class ImageLoader : public QObject {
    Q_OBJECT
public:
    explicit ImageLoader(QUrl url, qint64 maximumBytes = defaultMaximumImageBytes, QObject *parent = nullptr);
    ~ImageLoader() override;

    const QUrl &url() const { return m_url; }
    const AsyncImagePhase &phase() const { return m_phase; }
    // May be called any number of times; each call without a usable cache entry starts a load
    // of its own, and the phase shows whichever result arrives last.
    void load();
    // The first image of the bytes, or a null image. Qt's image-allocation limit applies.
    static QImage decodeImage(const QByteArray &bytes);

signals:
    void phaseChanged();

private:
    void setPhase(AsyncImagePhase phase);
    void finished(QNetworkReply *reply, const std::shared_ptr<QByteArray> &body, const std::shared_ptr<bool> &tooLarge);

    QUrl m_url;
    qint64 m_maximumBytes;
    AsyncImagePhase m_phase;
    QList<QPointer<QNetworkReply>> m_loads;
};

// Shows what `content` makes of its loader's phase; loads every time it comes on screen.
// The loader keeps the first address it was given.
class CachedAsyncImage : public QWidget {
    Q_OBJECT
public:
    using Content = std::function<std::unique_ptr<QWidget>(const AsyncImagePhase &)>;
    CachedAsyncImage(const QUrl &url, Content content, QWidget *parent = nullptr);
    ImageLoader *loader() const { return m_loader; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();

    ImageLoader *m_loader;
    Content m_content;
    QWidget *m_shown = nullptr;
};

} // namespace qw::kit
