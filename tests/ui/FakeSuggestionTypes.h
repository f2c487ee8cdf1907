/*
 * Stands in for the backend behind the template screens. A changing call is noted first, then
 * waits at the gate, then fails or goes on, so a test can see a held call and still decide its
 * outcome. On success the answer goes into the backend list and, when a store was given, into the
 * store, which is where getSuggestionTypes() reads from. A reload replaces the store's types with
 * the backend list, so a test fills that list before it loads.
 */
#pragma once

// A suggestion service and a profile service in memory, for the template screens. Calls can
// be held (they wait until released) and made to fail one operation at a time; with a store
// given, every change is written there as the real service does.
#include "core/Error.h"
#include "services/ProfileDomainService.h"
#include "services/SuggestionDomainService.h"
#include "store/PersistenceManager.h"
#include "store/StoreSchema.h"
#include "support/FakeSleeper.h"

#include <QHash>
#include <QUuid>

namespace qw::test {

// Calls wait here while held; release() lets every waiting call go on.
class CallGate {
public:
    bool held = false;
    // While not held this finishes without suspending. While held, the caller sleeps one
    // millisecond on the gate's own clock, which stands still until release() moves it.
    QCoro::Task<> pass()
    {
        if (held)
            co_await m_clock.sleep(std::chrono::milliseconds(1));
    }
    void release()
    {
        // Cleared before the clock moves, so a resumed call that comes to the gate again, as a
        // reset does for its reload, is not caught a second time.
        held = false;
        m_clock.advance(std::chrono::milliseconds(1));
    }
    int waiting() const { return m_clock.pendingSleeps(); }

private:
    FakeSleeper m_clock;
};

// The key and uuid both come from the name: "Formal" gives key "FORMAL" and uuid "UUID-Formal".
// Two types of one name therefore share a uuid and are replaced or deleted together. The group id
// matches the default one in FakeProfiles.
inline SuggestionType typeNamed(const QString &name, qint64 sortOrder,
                                const QString &category = QStringLiteral("Custom"), bool enabled = true,
                                const QString &description = {})
{
    SuggestionTypeModel m;
    m.uuid = QStringLiteral("UUID-") + name;
    m.typeKey = name.toUpper();
    m.name = name;
    m.description = description;
    m.category = category;
    m.promptTemplate = QStringLiteral("Rewrite: {{TEXT}}");
    m.suggestionTypeGroupId = QStringLiteral("GROUP-1");
    m.isEnabled = enabled;
    m.sortOrder = sortOrder;
    return SuggestionType(m);
}

class FakeProfiles final : public ProfileDomainService {
public:
    QString groupId = QString::fromLatin1("GROUP-1");
    std::optional<QString> failure;
    CallGate gate;
    int calls = 0;

    QCoro::Task<Profile> currentProfile() override
    {
        ++calls;
        co_await gate.pass();
        // Looked at after the gate, so a failure set while the call is held still takes effect.
        // The other two calls come through here too and count, wait and fail alike.
        if (failure)
            throw Error(*failure);
        ProfileModel m;
        m.uuid = QString::fromLatin1("PROFILE-1");
        m.defaultSuggestionTypeGroupId = groupId;
        co_return Profile(m);
    }
    QCoro::Task<Profile> fetchProfile(bool) override { co_return co_await currentProfile(); }
    QCoro::Task<Profile> acceptTerms() override { co_return co_await currentProfile(); }
};

class FakeSuggestions final : public SuggestionDomainService {
public:
    explicit FakeSuggestions(PersistenceManager *store = nullptr) : store(store) {}

    PersistenceManager *store;
    QList<SuggestionType> backend;
    QList<SuggestionType> defaults;
    // For "fetch" just the key matters: a reload answers false and does not throw the description.
    QHash<QString, QString> failures; // operation -> error description
    CallGate gate;
    QStringList calls;
    QList<SuggestionType> received; // values given to create, update, delete, toggle
    QList<bool> toggledTo;

    QCoro::Task<Suggestion> analyzeText(QString, QString, QString, QString, QString, CancellationToken) override
    {
        throw Error(QString::fromLatin1("not used"));
        // Not reached, but it makes the function a coroutine, so the error is kept in the task and
        // thrown where that is awaited, not at the call.
        co_return Suggestion{};
    }
    QCoro::Task<SuggestionGroup> currentSuggestionGroup() override
    {
        throw Error(QString::fromLatin1("not used"));
        co_return SuggestionGroup{};
    }
    QCoro::Task<> loadSuggestions(qint64, qint64) override { co_return; }

    QCoro::Task<bool> reloadSuggestionTypes() override
    {
        calls << QString::fromLatin1("fetch");
        co_await gate.pass();
        if (failures.contains(QString::fromLatin1("fetch")))
            co_return false;
        if (store)
            co_await store->replaceAll(backend);
        co_return true;
    }
    QCoro::Task<> fetchSuggestionTypes() override { co_await reloadSuggestionTypes(); }
    QCoro::Task<QList<SuggestionType>> getSuggestionTypes(bool enabledOnly) override
    {
        // Reads the store, not the backend list, so it needs a store and shows what the last
        // reload or change wrote there. It is neither gated nor noted in calls.
        QList<SuggestionType> types = co_await store->fetchSorted<SuggestionType>(suggestionTypeOrder());
        if (enabledOnly)
            types.removeIf([](const SuggestionType &t) { return !t.model.isEnabled; });
        co_return types;
    }
    QCoro::Task<SuggestionType> createSuggestionType(SuggestionType type) override
    {
        SuggestionType answer = co_await change(QString::fromLatin1("create"), type);
        answer.model.uuid = QUuid::createUuid().toString(QUuid::WithoutBraces); // the backend's id
        answer.identifier.reset();
        backend << answer;
        co_return co_await stored(answer);
    }
    QCoro::Task<SuggestionType> updateSuggestionType(SuggestionType type) override
    {
        SuggestionType answer = co_await change(QString::fromLatin1("update"), type);
        // The answer comes without the caller's store identifier, as something decoded from a
        // backend would.
        answer.identifier.reset();
        replaceInBackend(answer);
        co_return co_await stored(answer);
    }
    QCoro::Task<> deleteSuggestionType(SuggestionType type) override
    {
        co_await change(QString::fromLatin1("delete"), type);
        backend.removeIf([&](const SuggestionType &t) { return t.model.uuid == type.model.uuid; });
        if (store)
            co_await store->remove(type);
    }
    QCoro::Task<SuggestionType> toggleSuggestionType(SuggestionType type, bool isEnabled) override
    {
        // Noted apart because received holds the type as the caller passed it, before the new
        // value is set.
        toggledTo << isEnabled;
        SuggestionType answer = co_await change(QString::fromLatin1("toggle"), type);
        answer.model.isEnabled = isEnabled;
        answer.identifier.reset();
        replaceInBackend(answer);
        co_return co_await stored(answer);
    }
    QCoro::Task<qint64> resetSuggestionTypes() override { co_return (co_await resetSuggestionTypesAndReload()).count; }
    QCoro::Task<SuggestionTypesReset> resetSuggestionTypesAndReload() override
    {
        calls << QString::fromLatin1("reset");
        co_await gate.pass();
        if (failures.contains(QString::fromLatin1("reset")))
            throw Error(failures.value(QString::fromLatin1("reset")));
        backend = defaults;
        SuggestionTypesReset result;
        result.count = defaults.size();
        // Notes a "fetch" after the "reset". If "fetch" is set to fail, the reset still succeeds
        // with its count, and reloaded is false.
        result.reloaded = co_await reloadSuggestionTypes();
        co_return result;
    }

private:
    QCoro::Task<SuggestionType> change(QString operation, SuggestionType type)
    {
        calls << operation;
        received << type;
        co_await gate.pass();
        if (failures.contains(operation))
            throw Error(failures.value(operation));
        co_return type;
    }
    void replaceInBackend(const SuggestionType &answer)
    {
        for (SuggestionType &t : backend)
            if (t.model.uuid == answer.model.uuid)
                t = answer;
    }
    QCoro::Task<SuggestionType> stored(SuggestionType answer)
    {
        if (!store)
            co_return answer;
        co_return co_await store->save(answer);
    }
};

} // namespace qw::test
