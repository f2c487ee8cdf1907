#include "SuggestionHistoryModel.h"

#include "core/Async.h"
#include "core/Logging.h"
#include "store/StoreSchema.h"

#include <QPointer>

#include <algorithm>

namespace qw {

QW_LOGGING_CATEGORY(lcSuggestionHistoryModel, "SuggestionHistoryModel")

SuggestionHistoryModel::SuggestionHistoryModel(PersistenceManager *store, Sleeper *sleeper,
                                               std::function<QString(const QString &)> typeName, QObject *parent)
    : QAbstractListModel(parent), m_store(store), m_sleeper(sleeper ? sleeper : &RealSleeper::shared()),
      m_typeName(std::move(typeName))
{
    connect(m_store, &PersistenceManager::didSaveChanges, this, [this](const StoreChanges &changes) {
        StoreChanges mine = changes.of<Suggestion>();
        if (!mine.isEmpty())
            enqueue({Job::Kind::changes, std::move(mine)});
    });
    // A replaced store lists no change of the rows it dropped: read from the start.
    connect(m_store, &PersistenceManager::replaced, this, [this] { enqueue({Job::Kind::load, {}}); });
    enqueue({Job::Kind::load, {}});
}

SuggestionHistoryModel::~SuggestionHistoryModel() = default;

FetchDescriptor SuggestionHistoryModel::order() const
{
    // The store's own order (insertion), which has an index of its own.
    return FetchDescriptor{std::nullopt, suggestionStoredOrder(), std::nullopt};
}

int SuggestionHistoryModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size()) + (m_spinnerRow ? 1 : 0);
}

SuggestionCardTexts SuggestionHistoryModel::textsOf(const Suggestion &s) const
{
    return {m_typeName ? m_typeName(s.model.suggestionType) : s.model.suggestionType, s.model.application,
            s.model.originalText, s.model.suggestedText};
}

QVariant SuggestionHistoryModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    if (index.row() >= m_rows.size()) {
        switch (role) {
        case RowKindRole: return QVariant::fromValue(RowKind::spinner);
        case Qt::AccessibleTextRole: return tr("Loading more suggestions");
        default: return {};
        }
    }
    const Suggestion &s = m_rows.at(index.row());
    switch (role) {
    case RowKindRole: return QVariant::fromValue(RowKind::card);
    case CardTextsRole: return QVariant::fromValue(textsOf(s));
    case CardStampRole: return QVariant::fromValue(m_stamps.at(index.row()));
    case Qt::AccessibleTextRole: return textsOf(s).accessibleName();
    case Qt::AccessibleDescriptionRole: return textsOf(s).accessibleDescription();
    default: return {};
    }
}

Qt::ItemFlags SuggestionHistoryModel::flags(const QModelIndex &index) const
{
    // Read only, nothing to select.
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

bool SuggestionHistoryModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && m_hasLoaded && !m_fetchQueued && m_rows.size() < m_storedCount;
}

void SuggestionHistoryModel::fetchMore(const QModelIndex &parent)
{
    if (!canFetchMore(parent))
        return;
    m_fetchQueued = true;
    enqueue({Job::Kind::fetch, {}});
}

QModelIndex SuggestionHistoryModel::spinnerIndex() const
{
    return m_spinnerRow ? index(int(m_rows.size())) : QModelIndex();
}

void SuggestionHistoryModel::setSpinnerRowWanted(bool wanted)
{
    m_spinnerWanted = wanted;
    syncSpinnerRow();
}

void SuggestionHistoryModel::syncSpinnerRow()
{
    const bool shown = m_spinnerWanted && m_hasLoaded && !m_rows.isEmpty() && m_rows.size() >= m_storedCount;
    if (shown == m_spinnerRow)
        return;
    const int row = int(m_rows.size());
    if (shown) {
        beginInsertRows({}, row, row);
        m_spinnerRow = true;
        endInsertRows();
    } else {
        beginRemoveRows({}, row, row);
        m_spinnerRow = false;
        endRemoveRows();
    }
}

QList<quint64> SuggestionHistoryModel::newStamps(qsizetype count)
{
    QList<quint64> out;
    out.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        out.append(newStamp());
    return out;
}

void SuggestionHistoryModel::typeNamesChanged()
{
    // A type key not seen at the last call counts as renamed: its rows may have been read with
    // other names since.
    QHash<QString, bool> renamed;
    auto isRenamed = [&](const QString &key) {
        if (const auto known = renamed.constFind(key); known != renamed.constEnd())
            return *known;
        const QString now = m_typeName ? m_typeName(key) : key;
        const auto before = m_typeNames.constFind(key);
        const bool changed = before == m_typeNames.constEnd() || *before != now;
        m_typeNames.insert(key, now);
        renamed.insert(key, changed);
        return changed;
    };
    for (int row = 0; row < m_rows.size();) {
        if (!isRenamed(m_rows.at(row).model.suggestionType)) {
            ++row;
            continue;
        }
        const int first = row;
        while (row < m_rows.size() && isRenamed(m_rows.at(row).model.suggestionType))
            m_stamps[row++] = newStamp();
        emit dataChanged(index(first), index(row - 1), {CardTextsRole, CardStampRole, Qt::AccessibleTextRole});
    }
}

QCoro::Task<> SuggestionHistoryModel::settled()
{
    QPointer<SuggestionHistoryModel> self(this);
    Sleeper *sleeper = m_sleeper;
    while (self && (self->m_working || !self->m_jobs.isEmpty()))
        co_await sleeper->sleep(settlePollInterval);
}

void SuggestionHistoryModel::enqueue(Job job)
{
    m_jobs.append(std::move(job));
    if (!m_working)
        work();
}

// One job at a time, in the order they came: a change is applied to the rows as they were
// when it was committed, after the reads before it.
QCoro::Task<> SuggestionHistoryModel::work()
{
    QPointer<SuggestionHistoryModel> self(this);
    m_working = true;
    while (self && !self->m_jobs.isEmpty()) {
        Job job = self->m_jobs.takeFirst();
        if (!self->m_hasLoaded && job.kind != Job::Kind::load)
            job.kind = Job::Kind::load; // the first read failed: a change reads from the start
        try {
            switch (job.kind) {
            case Job::Kind::load: co_await self->load(); break;
            case Job::Kind::fetch: co_await self->fetchPage(); break;
            case Job::Kind::changes: co_await self->apply(job.changes); break;
            }
        } catch (const std::exception &) {
            // The rows stay as they were; the next change or fetch reads again.
            qCDebug(lcSuggestionHistoryModel, "Reading the history failed");
        }
        if (!self)
            co_return;
        if (job.kind != Job::Kind::changes)
            self->m_fetchQueued = false;
        self->syncSpinnerRow();
    }
    if (self)
        self->m_working = false;
}

QCoro::Task<> SuggestionHistoryModel::load()
{
    QPointer<SuggestionHistoryModel> self(this);
    PersistenceManager *store = m_store;
    FetchDescriptor first = order();
    first.limit = fetchPageSize;
    const qint64 count = co_await store->count<Suggestion>();
    QList<Suggestion> page = co_await store->fetch<Suggestion>(first);
    if (!self)
        co_return;
    beginResetModel();
    m_rows = std::move(page);
    m_stamps = newStamps(m_rows.size());
    m_spinnerRow = false;
    m_storedCount = count;
    m_hasLoaded = true;
    endResetModel();
    emit storedCountChanged();
}

QCoro::Task<> SuggestionHistoryModel::fetchPage()
{
    if (m_rows.size() >= m_storedCount)
        co_return;
    QPointer<SuggestionHistoryModel> self(this);
    PersistenceManager *store = m_store;
    FetchDescriptor next = order();
    next.limit = fetchPageSize;
    // After the last row fetched, however deep in the history it lies.
    if (!m_rows.isEmpty() && m_rows.last().identifier)
        next.after = m_rows.last().identifier->persistentIdentifier;
    else
        next.offset = int(m_rows.size());
    QList<Suggestion> page = co_await store->fetch<Suggestion>(next);
    if (!self)
        co_return;
    if (page.isEmpty()) {
        co_await recount();
        co_return;
    }
    const int from = int(m_rows.size());
    beginInsertRows({}, from, from + int(page.size()) - 1);
    m_rows.append(page);
    m_stamps.append(newStamps(page.size()));
    endInsertRows();
}

QCoro::Task<> SuggestionHistoryModel::recount()
{
    QPointer<SuggestionHistoryModel> self(this);
    PersistenceManager *store = m_store;
    const qint64 count = co_await store->count<Suggestion>();
    if (!self || count == m_storedCount)
        co_return;
    m_storedCount = count;
    emit storedCountChanged();
}

int SuggestionHistoryModel::rowOf(const PersistentIdentifier &id) const
{
    for (int row = 0; row < m_rows.size(); ++row)
        if (m_rows.at(row).identifier && m_rows.at(row).identifier->persistentIdentifier == id)
            return row;
    return -1;
}

// Removes the rows, each run of neighbours at once, from the end so the rows before keep
// their numbers.
void SuggestionHistoryModel::removeRowsAt(QList<int> rows)
{
    std::sort(rows.begin(), rows.end());
    while (!rows.isEmpty()) {
        const int last = rows.takeLast();
        int first = last;
        while (!rows.isEmpty() && rows.last() == first - 1)
            first = rows.takeLast();
        beginRemoveRows({}, first, last);
        m_rows.remove(first, last - first + 1);
        m_stamps.remove(first, last - first + 1);
        endRemoveRows();
    }
}

QCoro::Task<> SuggestionHistoryModel::apply(StoreChanges changes)
{
    QPointer<SuggestionHistoryModel> self(this);
    PersistenceManager *store = m_store;
    const FetchDescriptor all = order();
    const bool wasFetched = m_rows.size() >= m_storedCount;

    // Deleted: their rows go.
    if (!changes.deleted.isEmpty()) {
        const QSet<PersistentIdentifier> deleted(changes.deleted.begin(), changes.deleted.end());
        QList<int> gone;
        for (int row = 0; row < m_rows.size(); ++row)
            if (m_rows.at(row).identifier && deleted.contains(m_rows.at(row).identifier->persistentIdentifier))
                gone << row;
        removeRowsAt(gone);
    }

    // Updated: read again; the row stays, or moves to the record's new place in the order, or
    // leaves the fetched rows when that place lies beyond them.
    for (const PersistentIdentifier &id : changes.updated) {
        std::optional<Suggestion> fresh;
        std::optional<qint64> place;
        try {
            fresh = co_await store->fetchByPersistentIdentifier<Suggestion>(id);
            place = co_await store->positionOf<Suggestion>(all, id);
        } catch (const PersistenceManagerError &) {
            // Gone since: a later change removes it.
        }
        if (!self)
            co_return;
        const int row = rowOf(id);
        const bool fitsIn = place && *place < m_rows.size() + (row < 0 ? 1 : 0);
        if (!fresh || !fitsIn) {
            if (row >= 0)
                removeRowsAt({row});
            continue;
        }
        const int to = int(*place);
        if (row < 0) {
            beginInsertRows({}, to, to);
            m_rows.insert(to, *fresh);
            m_stamps.insert(to, newStamp());
            endInsertRows();
            continue;
        }
        if (to != row) {
            beginMoveRows({}, row, row, {}, to > row ? to + 1 : to);
            m_rows.move(row, to);
            m_stamps.move(row, to);
            endMoveRows();
        }
        m_rows[to] = *fresh;
        m_stamps[to] = newStamp();
        emit dataChanged(index(to), index(to));
    }

    // A bulk write (more than a page): in the store's order its records follow every stored
    // one, so they come with fetches, the first at once when every row was fetched.
    if (changes.inserted.size() > fetchPageSize) {
        co_await recount();
        if (self && wasFetched)
            fetchMore({});
        co_return;
    }

    // Inserted: in their places, when those lie among the fetched rows or right after them;
    // further on they come with a later fetch. Neighbours go in at once.
    QList<std::pair<qint64, PersistentIdentifier>> placed;
    for (const PersistentIdentifier &id : changes.inserted) {
        const std::optional<qint64> place = co_await store->positionOf<Suggestion>(all, id);
        if (!self)
            co_return;
        if (place && rowOf(id) < 0)
            placed.append({*place, id});
    }
    std::sort(placed.begin(), placed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (qsizetype i = 0; i < placed.size();) {
        const qint64 from = placed.at(i).first;
        if (from > m_rows.size())
            break;
        QList<Suggestion> run;
        while (i < placed.size() && placed.at(i).first == from + run.size()) {
            try {
                run.append(co_await store->fetchByPersistentIdentifier<Suggestion>(placed.at(i).second));
            } catch (const PersistenceManagerError &) {
                break; // deleted since
            }
            if (!self)
                co_return;
            ++i;
        }
        if (run.isEmpty()) {
            ++i;
            continue;
        }
        beginInsertRows({}, int(from), int(from + run.size() - 1));
        for (qsizetype k = 0; k < run.size(); ++k) {
            m_rows.insert(from + k, run.at(k));
            m_stamps.insert(from + k, newStamp());
        }
        endInsertRows();
    }
    co_await recount();
}

} // namespace qw
