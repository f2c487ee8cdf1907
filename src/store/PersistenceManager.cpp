/*
 * Holds the parts of the store gateway that need no template: wording for SQLite failures, the
 * bookkeeping of what an operation changed, error names and the emptying of the whole store.
 * StoreChanges pairs its public lists, which keep order, with private sets for quick lookup, so
 * changes go through the add methods.
 */
#include "PersistenceManager.h"

namespace qw {

PersistenceManager::~PersistenceManager() = default;

QString StoreError::reason() const
{
    // SQLite's extended codes keep the primary code in the low byte: 778 & 0xFF is 10, a disk
    // error. Code 0, the value when none was given, ends in the default.
    switch (m_code & 0xFF) {
    case 13: return QObject::tr("the disk is full");
    case 10: return QObject::tr("the disk could not be read or written");
    case 8: return QObject::tr("the file cannot be written");
    case 14: return QObject::tr("the file cannot be opened");
    case 5:
    case 6: return QObject::tr("another program is using the file");
    case 3:
    case 23: return QObject::tr("access to the file was refused");
    case 11:
    case 26: return QObject::tr("the file is damaged");
    default: return description();
    }
}

StoreChanges StoreChanges::of(const QString &entityName) const
{
    // Replaying the ids through the add methods fills the copy's private sets too.
    StoreChanges out;
    const auto pick = [&](const QList<PersistentIdentifier> &from,
                          void (StoreChanges::*add)(const PersistentIdentifier &)) {
        for (const PersistentIdentifier &id : from)
            if (id.entityName == entityName)
                (out.*add)(id);
    };
    pick(inserted, &StoreChanges::addInserted);
    pick(updated, &StoreChanges::addUpdated);
    pick(deleted, &StoreChanges::addDeleted);
    return out;
}

void StoreChanges::addInserted(const PersistentIdentifier &id)
{
    inserted.append(id);
    m_inserted.insert(id);
}

void StoreChanges::addUpdated(const PersistentIdentifier &id)
{
    // An object inserted by the same operation is new to observers, whatever was written after.
    if (m_inserted.contains(id) || m_updated.contains(id))
        return;
    updated.append(id);
    m_updated.insert(id);
}

void StoreChanges::addDeleted(const PersistentIdentifier &id)
{
    // Insert A, update A, delete A leaves no trace; update B, delete B leaves B in `deleted` only.
    if (m_inserted.remove(id)) {
        inserted.removeOne(id);
        return;
    }
    if (m_updated.remove(id))
        updated.removeOne(id);
    deleted.append(id);
}

namespace {
QString describe(PersistenceManagerError::Kind kind)
{
    // Without a default label, compilers can warn about a Kind that has no name here.
    switch (kind) {
    case PersistenceManagerError::Kind::missingModelForIdentifier: return QStringLiteral("missingModelForIdentifier");
    case PersistenceManagerError::Kind::missingIdentifier: return QStringLiteral("missingIdentifier");
    case PersistenceManagerError::Kind::missingDomainForUID: return QStringLiteral("missingDomainForUID");
    case PersistenceManagerError::Kind::missingModel: return QStringLiteral("missingModel");
    }
    return {};
}
} // namespace

PersistenceManagerError::PersistenceManagerError(Kind kind) : Error(describe(kind)), m_kind(kind) {}

QCoro::Task<> PersistenceManager::clearAll()
{
    // One transaction covers all the tables, so a failure part way leaves none of them emptied.
    runTransaction([&] {
        for (const TableDef *t : containerModels())
            deleteAllRecords(*t);
    });
    co_return;
}

} // namespace qw
