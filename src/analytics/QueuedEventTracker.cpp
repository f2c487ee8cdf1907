/*
 * Queues analytics events in memory and hands them over in batches to a subclass's sendBatch,
 * either when an event brings the queue to the batch size or when the timer loop wakes. A flush
 * empties the queue first, and only an upload that throws can bring its batch back, through
 * putBack. The tracker must already be owned by a shared_ptr when startFlushTimer runs, since the
 * loop reaches it only through weak_from_this. The free functions at the end keep identifiers in
 * QSettings.
 */
#include "QueuedEventTracker.h"

#include "EventParameterValue.h"
#include "core/Helpers.h"
#include "core/Logging.h"

#include <QRegularExpression>
#include <QSettings>
#include <cmath>

namespace qw {

// The free functions below have no tracker, so they cannot log through m_log.
QW_LOGGING_CATEGORY(lcStoredIdentifiers, "Analytics")

std::optional<qint64> secondsToMilliseconds(double seconds)
{
    const double ms = seconds * 1000.0;
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    constexpr double limit = 9223372036854775808.0;
    // Checked after the multiplication, which can itself overflow to infinity. Casting a double
    // outside the qint64 range is undefined behaviour; -2^63 itself fits, so the lower bound is
    // strict.
    if (!std::isfinite(ms) || ms >= limit || ms < -limit)
        return std::nullopt;
    return static_cast<qint64>(std::trunc(ms));
}

QueuedEventTracker::QueuedEventTracker(QString identifier, AnalyticsConfiguration configuration,
                                       AnalyticsEnvironment environment, Category category)
    : m_identifier(std::move(identifier)), m_enabled(configuration.isEnabled), m_configuration(configuration),
      m_environment(std::move(environment)), m_log(category)
{}

QueuedEventTracker::~QueuedEventTracker()
{
    // The timer holds only a weak reference; end it rather than let it tick for nobody.
    if (m_flushTask)
        m_flushTask->cancel();
}

qint64 QueuedEventTracker::queueLimit() const
{
    // A batch size of 20 allows 200 events; zero or less counts as 1 and allows 10.
    return std::max<qint64>(1, m_configuration.maxBatchSize) * kQueueLimitBatches;
}

QCoro::Task<> QueuedEventTracker::enqueue(AnalyticsEvent event)
{
    m_queue.append({std::move(event), QDateTime::currentDateTimeUtc()});
    enforceQueueLimit();
    // While the tracker is switched off, flush returns at once and the queue grows up to its
    // limit.
    if (m_queue.size() >= m_configuration.maxBatchSize)
        co_await flush();
}

QCoro::Task<> QueuedEventTracker::flush()
{
    // While switched off nothing leaves the machine; the queue waits.
    if (!m_enabled || m_queue.isEmpty())
        co_return;
    QList<QueuedEvent> batch = std::exchange(m_queue, {});
    auto self = weak_from_this().lock(); // keeps the tracker alive across the upload
    co_await sendBatch(std::move(batch));
}

void QueuedEventTracker::putBack(QList<QueuedEvent> batch)
{
    // With a batch size of 20, a failed batch returns while 59 events wait and is dropped at 60.
    // It goes behind events queued during the upload, each keeping its own timestamp.
    if (m_queue.size() >= kPutBackLimitBatches * m_configuration.maxBatchSize)
        return;
    m_queue.append(std::move(batch));
    enforceQueueLimit();
}

void QueuedEventTracker::enforceQueueLimit()
{
    const qint64 excess = m_queue.size() - queueLimit();
    if (excess <= 0)
        return;
    m_queue.remove(0, excess);
    qCDebug(m_log, "Event queue full, dropped %lld oldest event(s)", static_cast<long long>(excess));
}

void QueuedEventTracker::startFlushTimer()
{
    if (m_flushTask)
        m_flushTask->cancel();
    // The member and the loop hold copies of one token, so cancelling through the member ends that
    // loop.
    CancellationToken token;
    m_flushTask = token;
    flushLoop(weak_from_this(), m_environment.sleeper, token);
}

QCoro::Task<> QueuedEventTracker::flushLoop(std::weak_ptr<QueuedEventTracker> weak, Sleeper *sleeper,
                                            CancellationToken token)
{
    while (!token.isCancelled()) {
        std::chrono::milliseconds interval = kFallbackFlushInterval;
        // The strong reference ends with this block, before the sleep; held longer, the loop would
        // keep the tracker alive. The interval is read anew each round.
        if (auto tracker = weak.lock()) {
            const auto ms = secondsToMilliseconds(tracker->m_configuration.flushInterval);
            if (ms && *ms >= 0)
                interval = std::chrono::milliseconds(*ms);
        }
        co_await sleeper->sleep(interval, token);
        if (auto tracker = weak.lock())
            co_await tracker->flush();
    }
}

QJsonObject QueuedEventTracker::encodableParameters(const AnalyticsEvent &event) const
{
    QJsonObject out;
    const QVariantMap parameters = event.parameters();
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it) {
        const EventParameterValue value = EventParameterValue::fromValue(it.value());
        if (!value.isEncodable()) {
            qCDebug(m_log, "Dropped parameter %s of %s: not a finite number", qUtf8Printable(it.key()),
                    qUtf8Printable(event.name()));
            continue;
        }
        out.insert(it.key(), value.toJson());
    }
    return out;
}

QCoro::Task<> QueuedEventTracker::postBatch(AnalyticsRequest request, QList<QueuedEvent> batch, const char *service,
                                            int successStatus)
{
    const qsizetype count = batch.size();
    // Keeps the tracker alive while the post is suspended, as putBack and m_log are used
    // afterwards.
    auto self = weak_from_this().lock();
    AnalyticsResponse response;
    try {
        response = co_await m_environment.poster->post(std::move(request));
    } catch (const std::exception &error) {
        qCDebug(m_log, "Failed to send events to %s: %s", service, error.what());
        putBack(std::move(batch));
        co_return;
    }
    // Any answer, whatever its status, ends the batch here; only the catch above requeues it.
    if (!response.isHttp)
        co_return;
    if (response.statusCode == successStatus)
        qCDebug(m_log, "Successfully sent %ld events to %s", static_cast<long>(count), service);
    else
        qCDebug(m_log, "%s returned status code: %ld", service, static_cast<long>(response.statusCode));
}

QString QueuedEventTracker::persistentIdentifier(const QString &key)
{
    return storedIdentifier(*m_environment.settings, key);
}

QString QueuedEventTracker::newIdentifier(const QString &key)
{
    return storeNewIdentifier(*m_environment.settings, key);
}

bool isIdentifierText(const QString &text)
{
    static const QRegularExpression form(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    // The length test matters because $ also matches before a final newline, which would let 37
    // characters through.
    return text.size() == 36 && form.match(text).hasMatch();
}

QString storedIdentifier(QSettings &settings, const QString &key)
{
    const QVariant stored = settings.value(key);
    if (stored.isValid() && stored.typeId() == QMetaType::QString && isIdentifierText(stored.toString()))
        return stored.toString();
    // Whatever else is there (a damaged or planted value, of any size) is neither sent nor logged.
    if (stored.isValid())
        qCInfo(lcStoredIdentifiers, "The stored %s is not an identifier (%lld characters); a new one replaces it",
               qUtf8Printable(key), static_cast<long long>(stored.toString().size()));
    return storeNewIdentifier(settings, key);
}

QString storeNewIdentifier(QSettings &settings, const QString &key)
{
    const QString id = newUuidString();
    settings.setValue(key, id);
    // Written out now, so that a crash soon after does not lose the identifier.
    settings.sync();
    return id;
}

} // namespace qw
