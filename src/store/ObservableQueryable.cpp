/*
 * Decides when a live query loads, so that loads do not overlap and bursts of saves are merged.
 * Observation starts from the event loop; each save then loads at once or after a delay, and a
 * request made during a load is remembered and served by a follow-up.
 */
#include "ObservableQueryable.h"

#include <QTimer>

namespace qw {

ObservableQueryBase::ObservableQueryBase(PersistenceManager *manager, Sleeper *sleeper, QObject *parent)
    : QObject(parent), m_manager(manager), m_sleeper(sleeper)
{
    // loadValues is pure virtual and cannot be called while the base is being constructed, so the
    // start waits for the event loop. With `this` as context, the timer does not fire on a
    // destroyed object.
    QTimer::singleShot(0, this, &ObservableQueryBase::startObserving);
}

ObservableQueryBase::~ObservableQueryBase()
{
    if (m_pendingLoad)
        m_pendingLoad->cancel();
}

void ObservableQueryBase::startObserving()
{
    if (m_isObserving)
        return;
    m_isObserving = true;
    // Subscribe before the first load so that a save during it is not missed.
    connect(m_manager, &PersistenceManager::didSave, this, &ObservableQueryBase::onDidSave, Qt::QueuedConnection);
    performLoad();
}

void ObservableQueryBase::onDidSave()
{
    const auto now = m_sleeper->now();
    // Measured from the start of the last load: after one at 1000 ms, a save at 1150 is deferred
    // to about 1400, one at 1200 loads at once.
    if (m_lastLoadTime && now - *m_lastLoadTime < minimumLoadInterval)
        scheduleDeferredLoad();
    else
        performLoad();
}

void ObservableQueryBase::scheduleDeferredLoad()
{
    if (m_pendingLoad)
        m_pendingLoad->cancel();
    m_pendingLoad = CancellationToken();
    deferredLoad(*m_pendingLoad);
}

QCoro::Task<> ObservableQueryBase::deferredLoad(CancellationToken token)
{
    Sleeper *sleeper = m_sleeper;
    QPointer<ObservableQueryBase> self(this);
    co_await sleeper->sleep(deferredLoadDelay, token);
    if (token.isCancelled() || !self)
        co_return;
    co_await self->performLoad();
}

QCoro::Task<> ObservableQueryBase::performLoad()
{
    // Returns before the running load has ended, which is why reload polls instead of relying on
    // this call.
    if (m_isLoading) {
        m_needsReloadAfterCurrentLoad = true;
        co_return;
    }
    m_isLoading = true;
    m_lastLoadTime = m_sleeper->now();
    m_needsReloadAfterCurrentLoad = false;
    QPointer<ObservableQueryBase> self(this);
    // loadValues must not throw: finishLoad would be skipped and m_isLoading would stay set,
    // blocking later loads.
    co_await loadValues();
    if (self)
        self->finishLoad();
}

void ObservableQueryBase::finishLoad()
{
    m_isLoading = false;
    m_hasLoaded = true;
    emit hasLoadedChanged();
    if (m_needsReloadAfterCurrentLoad) {
        m_needsReloadAfterCurrentLoad = false;
        followUpLoad();
    }
}

QCoro::Task<> ObservableQueryBase::followUpLoad()
{
    Sleeper *sleeper = m_sleeper;
    QPointer<ObservableQueryBase> self(this);
    co_await sleeper->sleep(followUpDelay);
    if (self)
        co_await self->performLoad();
}

QCoro::Task<> ObservableQueryBase::reload()
{
    Sleeper *sleeper = m_sleeper;
    QPointer<ObservableQueryBase> self(this);
    if (m_isLoading) {
        m_needsReloadAfterCurrentLoad = true;
        while (self && self->m_isLoading)
            co_await sleeper->sleep(reloadPollInterval);
    }
    if (self)
        co_await self->performLoad();
}

} // namespace qw
