#pragma once

#include "FetchDescriptor.h"
#include "domain/ModelIdentifier.h"
#include "domain/Schema.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <functional>

namespace qw {

// Failures of the persistence manager itself.
class PersistenceManagerError : public Error {
public:
    enum class Kind { missingModelForIdentifier, missingIdentifier, missingDomainForUID, missingModel };
    explicit PersistenceManagerError(Kind kind);
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// A failure of the object store (SQL, file, schema); carries the store's description.
class StoreError : public Error {
public:
    using Error::Error;
    // `sqliteCode`: SQLite's result code, when it said why.
    StoreError(QString description, int sqliteCode) : Error(std::move(description)), m_code(sqliteCode) {}
    // Why, in words the user can act on ("the disk is full"); the description when not known.
    QString reason() const;
    // It came from a write (a change the store could not keep), not from a read.
    bool isWrite() const { return m_write; }
    void markWrite() { m_write = true; }

private:
    int m_code = 0;
    bool m_write = false;
};

// The store file is not a readable store: damaged (truncated, overwritten) or another kind of file.
class StoreDamagedError : public StoreError {
public:
    using StoreError::StoreError;
};

// The store's folder cannot hold it: read-only, full, not a folder, no permission.
class StoreUnavailableError : public StoreError {
public:
    StoreUnavailableError(QString folder, const QString &reason)
        : StoreError(QStringLiteral("The local data cannot be written in %1: %2").arg(folder, reason)),
          m_folder(std::move(folder))
    {}
    const QString &folder() const noexcept { return m_folder; }

private:
    QString m_folder;
};

// What one committed operation changed, object by object. Rows a record keeps inside it (a
// team's members, an organisation's subscriptions) count as objects of their own class. An
// object inserted and deleted by the same operation is in neither list.
struct StoreChanges {
    QList<PersistentIdentifier> inserted;
    QList<PersistentIdentifier> updated; // written again: its place in a sort order may have moved
    QList<PersistentIdentifier> deleted;

    bool isEmpty() const { return inserted.isEmpty() && updated.isEmpty() && deleted.isEmpty(); }
    // The changes of one stored class ("SuggestionPersistentModel").
    StoreChanges of(const QString &entityName) const;
    template<Domain T>
    StoreChanges of() const
    {
        return of(T::PersistentModel::schema().table().name);
    }

    void addInserted(const PersistentIdentifier &id);
    void addUpdated(const PersistentIdentifier &id);
    void addDeleted(const PersistentIdentifier &id);

private:
    QSet<PersistentIdentifier> m_inserted, m_updated;
};

// The one gateway to the local store. Entity values go in and come out; conversions to and
// from the stored classes run inside. Every operation is one transaction: it either
// completes and is committed (then `didSave` is emitted) or changes nothing.
class PersistenceManager : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~PersistenceManager() override;

    template<Domain T>
    QCoro::Task<> update(T value);
    template<Domain T>
    QCoro::Task<> updateAll(QList<T> values);
    // Insert or update by the plain uuid; returns the stored value's identifier when it updated.
    template<Domain T>
    QCoro::Task<T> save(T value);
    template<Domain T>
    QCoro::Task<> saveAll(QList<T> values);
    template<Domain T>
    QCoro::Task<T> fetchByPersistentIdentifier(PersistentIdentifier id);
    template<Domain T>
    QCoro::Task<T> fetchByIdentifier(std::optional<PersistentIdentifier> id);
    template<Domain T>
    QCoro::Task<T> fetchByUUID(QString uuid);
    template<Domain T>
    QCoro::Task<T> fetchByUID(std::optional<QString> uid);
    template<Domain T>
    QCoro::Task<T> fetchFirst(std::function<bool(const T &)> test);
    template<Domain T>
    QCoro::Task<T> create(T value);
    template<Domain T>
    QCoro::Task<> insertAll(QList<T> values);
    template<Domain T>
    QCoro::Task<QList<T>> fetchAll()
    {
        return fetch<T>({});
    }
    template<Domain T>
    QCoro::Task<QList<T>> fetchMatching(std::optional<Predicate> predicate)
    {
        return fetch<T>(FetchDescriptor{std::move(predicate), {}, std::nullopt});
    }
    template<Domain T>
    QCoro::Task<QList<T>> fetchSorted(QList<SortKey> sort)
    {
        return fetch<T>(FetchDescriptor{std::nullopt, std::move(sort), std::nullopt});
    }
    template<Domain T>
    QCoro::Task<QList<T>> fetchMatchingSorted(std::optional<Predicate> predicate, QList<SortKey> sort)
    {
        return fetch<T>(FetchDescriptor{std::move(predicate), std::move(sort), std::nullopt});
    }
    template<Domain T>
    QCoro::Task<QList<T>> fetch(FetchDescriptor descriptor);
    // How many records match (every record without a predicate).
    template<Domain T>
    QCoro::Task<qint64> count(std::optional<Predicate> predicate = std::nullopt);
    // Where the record `id` stands, from 0, among the records that match the descriptor's
    // predicate, in its sort order (its offset and limit aside); none when `id` names no such
    // record. With `didSaveChanges`, a list places an inserted or moved row without a reload.
    // Sort keys must be plain columns.
    template<Domain T>
    QCoro::Task<std::optional<qint64>> positionOf(FetchDescriptor descriptor, PersistentIdentifier id);
    template<Domain T>
    QCoro::Task<> deleteAllOfType();
    template<Domain T>
    QCoro::Task<> deleteAll(QList<T> values);
    template<Domain T>
    QCoro::Task<> remove(T value);
    template<Domain T>
    QCoro::Task<> replaceAll(QList<T> values);
    // Empties every stored class of the container list and commits.
    QCoro::Task<> clearAll();

signals:
    // After every committed change.
    void didSave();
    // Right after `didSave`, with what that change inserted, updated and deleted.
    void didSaveChanges(const qw::StoreChanges &changes);
    // The whole store was replaced (a damaged file set aside, a new one made): every record
    // read before may be gone, and no change lists them. Before `didSave`.
    void replaced();

protected:
    // The store's primitives. They run synchronously on the caller's (main) thread; the
    // generic operations never suspend between them, so each operation is one step that no
    // other operation can interleave with.
    virtual void runTransaction(const std::function<void()> &work) = 0; // all or nothing
    virtual QList<StoredRecord> selectRecords(const TableDef &table, const FetchDescriptor &descriptor) = 0;
    virtual std::optional<StoredRecord> selectRecord(const PersistentIdentifier &id) = 0;
    virtual PersistentIdentifier insertRecord(const StoredRecord &record) = 0;
    virtual void overwriteRecord(const PersistentIdentifier &id, const StoredRecord &fresh) = 0;
    virtual void deleteRecord(const PersistentIdentifier &id) = 0;
    virtual void deleteAllRecords(const TableDef &table) = 0;
    virtual qint64 countRecords(const TableDef &table, const std::optional<Predicate> &predicate) = 0;
    virtual std::optional<qint64> positionOfRecord(const TableDef &table, const FetchDescriptor &descriptor,
                                                   const PersistentIdentifier &id) = 0;
    virtual QList<const TableDef *> containerModels() const = 0;
    // The stored records of `table` that may carry `uuid`, in insertion order; the caller
    // decides by the decrypted uuid. Without an index: every stored record.
    virtual QList<StoredRecord> selectRecordsByUuid(const TableDef &table, const QString &uuid)
    {
        Q_UNUSED(uuid);
        return selectRecords(table, {});
    }

private:
    template<Domain T>
    static const TableDef &tableOf()
    {
        return T::PersistentModel::schema().table();
    }
    template<Domain T>
    static StoredRecord toRecord(const T &value)
    {
        return T::PersistentModel::schema().toRecord(value.toPersistentModel());
    }
    template<Domain T>
    static T fromRecord(const StoredRecord &record)
    {
        return T::fromPersistentModel(T::PersistentModel::schema().fromRecord(record));
    }
    template<Domain T>
    QList<T> fetchNow(const FetchDescriptor &descriptor)
    {
        QList<T> out;
        for (const StoredRecord &r : selectRecords(tableOf<T>(), descriptor))
            out.append(fromRecord<T>(r));
        return out;
    }
    template<Domain T>
    T firstNow(const std::function<bool(const T &)> &test)
    {
        for (const T &v : fetchNow<T>({}))
            if (test(v))
                return v;
        throw PersistenceManagerError(PersistenceManagerError::Kind::missingModel);
    }
    template<Domain T>
    std::optional<T> findByUuidNow(const QString &uuid)
    {
        for (const StoredRecord &r : selectRecordsByUuid(tableOf<T>(), uuid))
            if (T v = fromRecord<T>(r); v.model.uuid == uuid)
                return v;
        return std::nullopt;
    }
    template<Domain T>
    T byUuidNow(const QString &uuid)
    {
        if (auto v = findByUuidNow<T>(uuid))
            return *v;
        throw PersistenceManagerError(PersistenceManagerError::Kind::missingModel);
    }
    template<Domain T>
    std::optional<StoredRecord> storedOf(const PersistentIdentifier &id)
    {
        auto record = selectRecord(id);
        if (!record || record->table->name != tableOf<T>().name)
            return std::nullopt;
        return record;
    }
    template<Domain T>
    void updateNow(const T &value)
    {
        if (!value.identifier || !storedOf<T>(value.identifier->persistentIdentifier))
            throw PersistenceManagerError(PersistenceManagerError::Kind::missingModelForIdentifier);
        overwriteRecord(value.identifier->persistentIdentifier, toRecord(value));
    }
    template<Domain T>
    void deleteNow(const T &value)
    {
        if (!value.identifier || !storedOf<T>(value.identifier->persistentIdentifier))
            throw PersistenceManagerError(PersistenceManagerError::Kind::missingModel);
        deleteRecord(value.identifier->persistentIdentifier);
    }
};

template<Domain T>
QCoro::Task<> PersistenceManager::update(T value)
{
    runTransaction([&] { updateNow(value); });
    co_return;
}

template<Domain T>
QCoro::Task<> PersistenceManager::updateAll(QList<T> values)
{
    runTransaction([&] {
        for (const T &v : values)
            updateNow(v);
    });
    co_return;
}

template<Domain T>
QCoro::Task<T> PersistenceManager::save(T value)
{
    T result = value;
    runTransaction([&] {
        try {
            const T stored = byUuidNow<T>(value.model.uuid);
            result = T(value.model, stored.identifier);
            updateNow(result);
        } catch (const PersistenceManagerError &e) {
            // Only a record that is not stored falls back to an insert.
            if (e.kind() != PersistenceManagerError::Kind::missingModel)
                throw;
            result = T(value.model, ModelIdentifier(insertRecord(toRecord(value))));
        }
    });
    co_return result;
}

template<Domain T>
QCoro::Task<> PersistenceManager::saveAll(QList<T> values)
{
    runTransaction([&] {
        // The stored record of each uuid, looked up before anything of the batch is written.
        QHash<QString, ModelIdentifier> firstStored;
        QSet<QString> looked;
        for (const T &v : values) {
            if (looked.contains(v.model.uuid))
                continue;
            looked.insert(v.model.uuid);
            if (const auto s = findByUuidNow<T>(v.model.uuid); s && s->identifier)
                firstStored.insert(v.model.uuid, *s->identifier);
        }
        QList<T> inserts;
        for (const T &v : values) {
            const auto it = firstStored.constFind(v.model.uuid);
            if (it != firstStored.constEnd())
                updateNow(T(v.model, *it));
            else
                inserts.append(v);
        }
        for (const T &v : inserts)
            insertRecord(toRecord(v));
    });
    co_return;
}

template<Domain T>
QCoro::Task<T> PersistenceManager::fetchByPersistentIdentifier(PersistentIdentifier id)
{
    const auto record = storedOf<T>(id);
    if (!record)
        throw PersistenceManagerError(PersistenceManagerError::Kind::missingModelForIdentifier);
    co_return fromRecord<T>(*record);
}

template<Domain T>
QCoro::Task<T> PersistenceManager::fetchByIdentifier(std::optional<PersistentIdentifier> id)
{
    if (!id)
        throw PersistenceManagerError(PersistenceManagerError::Kind::missingIdentifier);
    co_return co_await fetchByPersistentIdentifier<T>(*id);
}

template<Domain T>
QCoro::Task<T> PersistenceManager::fetchByUUID(QString uuid)
{
    co_return byUuidNow<T>(uuid);
}

template<Domain T>
QCoro::Task<T> PersistenceManager::fetchByUID(std::optional<QString> uid)
{
    if (!uid)
        throw PersistenceManagerError(PersistenceManagerError::Kind::missingDomainForUID);
    co_return byUuidNow<T>(*uid);
}

template<Domain T>
QCoro::Task<T> PersistenceManager::fetchFirst(std::function<bool(const T &)> test)
{
    co_return firstNow<T>(test);
}

template<Domain T>
QCoro::Task<T> PersistenceManager::create(T value)
{
    PersistentIdentifier id;
    runTransaction([&] { id = insertRecord(toRecord(value)); });
    co_return T(value.model, ModelIdentifier(id));
}

template<Domain T>
QCoro::Task<> PersistenceManager::insertAll(QList<T> values)
{
    runTransaction([&] {
        for (const T &v : values)
            insertRecord(toRecord(v));
    });
    co_return;
}

template<Domain T>
QCoro::Task<QList<T>> PersistenceManager::fetch(FetchDescriptor descriptor)
{
    co_return fetchNow<T>(descriptor);
}

template<Domain T>
QCoro::Task<qint64> PersistenceManager::count(std::optional<Predicate> predicate)
{
    co_return countRecords(tableOf<T>(), predicate);
}

template<Domain T>
QCoro::Task<std::optional<qint64>> PersistenceManager::positionOf(FetchDescriptor descriptor, PersistentIdentifier id)
{
    if (id.entityName != tableOf<T>().name)
        co_return std::nullopt;
    co_return positionOfRecord(tableOf<T>(), descriptor, id);
}

template<Domain T>
QCoro::Task<> PersistenceManager::deleteAllOfType()
{
    runTransaction([&] { deleteAllRecords(tableOf<T>()); });
    co_return;
}

template<Domain T>
QCoro::Task<> PersistenceManager::deleteAll(QList<T> values)
{
    runTransaction([&] {
        for (const T &v : values)
            deleteNow(v);
    });
    co_return;
}

template<Domain T>
QCoro::Task<> PersistenceManager::remove(T value)
{
    runTransaction([&] { deleteNow(value); });
    co_return;
}

template<Domain T>
QCoro::Task<> PersistenceManager::replaceAll(QList<T> values)
{
    runTransaction([&] {
        deleteAllRecords(tableOf<T>());
        for (const T &v : values)
            insertRecord(toRecord(v));
    });
    co_return;
}

} // namespace qw

Q_DECLARE_METATYPE(qw::StoreChanges)
