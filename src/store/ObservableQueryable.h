#pragma once

#include "PersistenceManagerImpl.h"
#include "core/Async.h"

#include <QObject>
#include <QPointer>
#include <chrono>

namespace qw {

// Filters and transforms fetched values before they are published.
template<class T>
struct DefaultMapping {
    using SourceType = T;
    using TargetType = T;
    static std::optional<T> map(const T &value) { return value; }
    static bool shouldInclude(const T &) { return true; }
};

// The throttle and load bookkeeping of every live query; main thread only.
class ObservableQueryBase : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds minimumLoadInterval{200};
    static constexpr std::chrono::milliseconds deferredLoadDelay{250};
    static constexpr std::chrono::milliseconds followUpDelay{50};
    static constexpr std::chrono::milliseconds reloadPollInterval{50};

    ~ObservableQueryBase() override;

    bool hasLoaded() const { return m_hasLoaded; }
    // Loads again now; when a load is running, waits for it to end first, so the values
    // published when this returns were fetched after the call.
    QCoro::Task<> reload();

signals:
    void wrappedValueChanged();
    void hasLoadedChanged();

protected:
    ObservableQueryBase(PersistenceManager *manager, Sleeper *sleeper, QObject *parent);
    // Fetches, maps and publishes; a failed fetch leaves the published values alone.
    virtual QCoro::Task<> loadValues() = 0;

    PersistenceManager *m_manager;
    Sleeper *m_sleeper;

private:
    void startObserving();
    void onDidSave();
    void scheduleDeferredLoad();
    QCoro::Task<> performLoad();
    QCoro::Task<> deferredLoad(CancellationToken token);
    QCoro::Task<> followUpLoad();
    void finishLoad();

    bool m_isObserving = false;
    bool m_isLoading = false;
    bool m_needsReloadAfterCurrentLoad = false;
    bool m_hasLoaded = false;
    std::optional<std::chrono::milliseconds> m_lastLoadTime; // none: the distant past
    std::optional<CancellationToken> m_pendingLoad;
};

// A live list of stored values: loads once, then again after every store save, at most
// once per 0.2 s.
template<Domain T, class M = DefaultMapping<T>>
class ObservableQueryable : public ObservableQueryBase {
public:
    ObservableQueryable(std::optional<Predicate> predicate, QList<SortKey> sortDescriptors, std::optional<int> limit,
                        PersistenceManager *manager = &PersistenceManagerImpl::shared(),
                        Sleeper *sleeper = &RealSleeper::shared(), QObject *parent = nullptr)
        : ObservableQueryBase(manager, sleeper, parent), m_descriptor{std::move(predicate), std::move(sortDescriptors),
                                                                      limit}
    {}

    const QList<T> &wrappedValue() const { return m_values; }
    const FetchDescriptor &descriptor() const { return m_descriptor; }

protected:
    virtual QCoro::Task<QList<T>> fetchValues() { return m_manager->fetch<T>(m_descriptor); }

    QCoro::Task<> loadValues() override
    {
        QPointer<ObservableQueryBase> self(this);
        std::optional<QList<T>> fetched;
        try {
            fetched = co_await fetchValues();
        } catch (const std::exception &) {
            // Nothing is published; the next save or reload tries again.
        }
        if (!self || !fetched)
            co_return;
        QList<T> kept;
        for (const T &value : *fetched)
            if (M::shouldInclude(value))
                if (auto mapped = M::map(value))
                    kept.append(std::move(*mapped));
        m_values = std::move(kept);
        emit wrappedValueChanged();
    }

private:
    FetchDescriptor m_descriptor;
    QList<T> m_values;
};

} // namespace qw
