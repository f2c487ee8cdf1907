#pragma once

// The suggestion service in memory, for the tests and the gallery: the action menu's analyses,
// the dashboard's history and the template screens' types. With a store given, what the
// backend answers is written there as the real service does; without one, nothing is stored.
#include "backend/NetworkError.h"
#include "core/Error.h"
#include "services/SuggestionDomainService.h"
#include "store/PersistenceManager.h"
#include "store/StoreSchema.h"
#include "support/CallGate.h"

#include <QHash>
#include <QStringList>
#include <QUuid>

#include <chrono>
#include <optional>

namespace qw::test {

// A template as the backend holds it, in the group "GROUP-1".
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

struct AnalysisCall {
    QString text, group, team, type, application;
    CancellationToken cancel; // what the request's exchange is ended by
};

class FakeSuggestions final : public SuggestionDomainService {
public:
    explicit FakeSuggestions(PersistenceManager *store = nullptr) : store(store) {}
    // Analyses wait `analysisDelay` on `sleeper` (virtual time in the menu's tests).
    explicit FakeSuggestions(Sleeper &sleeper, PersistenceManager *store = nullptr) : store(store), m_sleeper(sleeper)
    {}

    PersistenceManager *store;
    // Every call in order, so that a call a screen should not make shows: "analyze", "group",
    // "load OFFSET LIMIT", "types" (fetchSuggestionTypes), "fetch" (reloadSuggestionTypes), "get"
    // (getSuggestionTypes), "create", "update", "delete", "toggle", "reset".
    QStringList calls;
    // Calls other than analyses wait here while it is held.
    CallGate gate;

    // Analyses: each answers the rewrite "REWRITE(TYPE:TEXT)", or `answer`; `failAnalysis` makes
    // each fail as the backend's HTTP 503.
    QList<AnalysisCall> analyses;
    std::chrono::milliseconds analysisDelay{0};
    bool failAnalysis = false;
    std::optional<QString> answer;

    // The history of the default group: its count (`groupCount`, else the history's size) and
    // its pages; a load from offset 0 empties the stored history first.
    QList<Suggestion> history;
    std::optional<qint64> groupCount;
    bool failGroup = false;
    qint64 failLoadFrom = -1; // loads from offsets at or after it fail
    qint64 emptyFrom = -1;    // loads from offsets at or after it bring nothing

    // The templates: the backend's list, what a reset makes it, and the operations that fail
    // ("fetch": the list is not stored; the others throw the text).
    QList<SuggestionType> types;
    QList<SuggestionType> defaultTypes;
    QHash<QString, QString> failures; // operation -> error description
    QList<SuggestionType> received;   // values given to create, update, delete, toggle
    QList<bool> toggledTo;

    QCoro::Task<Suggestion> analyzeText(QString text, QString group, QString team, QString type, QString application,
                                        CancellationToken cancel = {}) override
    {
        calls << QStringLiteral("analyze");
        analyses << AnalysisCall{text, group, team, type, application, cancel};
        const auto n = analyses.size();
        if (analysisDelay.count() > 0)
            co_await m_sleeper.sleep(analysisDelay);
        if (failAnalysis)
            throw NetworkError::httpError(503, QByteArray("{\"detail\":\"body\"}"));
        SuggestionModel model;
        model.uuid = QStringLiteral("s-%1").arg(n);
        model.originalText = text;
        model.suggestedText = answer ? *answer : QStringLiteral("REWRITE(%1:%2)").arg(type, text);
        model.suggestionType = type;
        model.application = application;
        co_return Suggestion(model);
    }

    QCoro::Task<SuggestionGroup> currentSuggestionGroup() override
    {
        calls << QStringLiteral("group");
        co_await gate.pass();
        if (failGroup)
            throw NetworkError(QStringLiteral("Connection failed: offline"));
        SuggestionGroupModel m;
        m.uuid = QStringLiteral("GROUP");
        m.title = QStringLiteral("My suggestions");
        m.suggestionCount = groupCount.value_or(history.size());
        co_return SuggestionGroup(m);
    }
    QCoro::Task<> loadSuggestions(qint64 offset, qint64 limit) override
    {
        calls << QStringLiteral("load %1 %2").arg(offset).arg(limit);
        PersistenceManager *s = store;
        if (!s)
            co_return;
        if (offset == 0)
            co_await s->deleteAllOfType<Suggestion>();
        if (failLoadFrom >= 0 && offset >= failLoadFrom)
            throw NetworkError::httpError(503, QByteArrayLiteral("{\"detail\":\"body text\"}"));
        if (emptyFrom >= 0 && offset >= emptyFrom)
            co_return;
        const QList<Suggestion> page = history.mid(offset, limit);
        co_await s->saveAll(page);
    }

    // The stored list stays as it is: the history page asks for it beside its loads.
    QCoro::Task<> fetchSuggestionTypes() override
    {
        calls << QStringLiteral("types");
        co_return;
    }
    QCoro::Task<bool> reloadSuggestionTypes() override
    {
        calls << QStringLiteral("fetch");
        co_await gate.pass();
        if (failures.contains(QStringLiteral("fetch")))
            co_return false;
        if (store)
            co_await store->replaceAll(types);
        co_return true;
    }
    QCoro::Task<QList<SuggestionType>> getSuggestionTypes(bool enabledOnly) override
    {
        calls << QStringLiteral("get");
        QList<SuggestionType> list = store ? co_await store->fetchSorted<SuggestionType>(suggestionTypeOrder()) : types;
        if (enabledOnly)
            list.removeIf([](const SuggestionType &t) { return !t.model.isEnabled; });
        co_return list;
    }
    QCoro::Task<SuggestionType> createSuggestionType(SuggestionType type) override
    {
        SuggestionType answer = co_await change(QStringLiteral("create"), type);
        answer.model.uuid = QUuid::createUuid().toString(QUuid::WithoutBraces); // the backend's id
        answer.identifier.reset();
        types << answer;
        co_return co_await stored(answer);
    }
    QCoro::Task<SuggestionType> updateSuggestionType(SuggestionType type) override
    {
        SuggestionType answer = co_await change(QStringLiteral("update"), type);
        answer.identifier.reset();
        replaceType(answer);
        co_return co_await stored(answer);
    }
    QCoro::Task<> deleteSuggestionType(SuggestionType type) override
    {
        co_await change(QStringLiteral("delete"), type);
        types.removeIf([&](const SuggestionType &t) { return t.model.uuid == type.model.uuid; });
        if (store)
            co_await store->remove(type);
    }
    QCoro::Task<SuggestionType> toggleSuggestionType(SuggestionType type, bool isEnabled) override
    {
        toggledTo << isEnabled;
        SuggestionType answer = co_await change(QStringLiteral("toggle"), type);
        answer.model.isEnabled = isEnabled;
        answer.identifier.reset();
        replaceType(answer);
        co_return co_await stored(answer);
    }
    QCoro::Task<qint64> resetSuggestionTypes() override { co_return (co_await resetSuggestionTypesAndReload()).count; }
    QCoro::Task<SuggestionTypesReset> resetSuggestionTypesAndReload() override
    {
        calls << QStringLiteral("reset");
        co_await gate.pass();
        if (failures.contains(QStringLiteral("reset")))
            throw Error(failures.value(QStringLiteral("reset")));
        types = defaultTypes;
        SuggestionTypesReset result;
        result.count = defaultTypes.size();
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
    void replaceType(const SuggestionType &answer)
    {
        for (SuggestionType &t : types)
            if (t.model.uuid == answer.model.uuid)
                t = answer;
    }
    QCoro::Task<SuggestionType> stored(SuggestionType answer)
    {
        if (!store)
            co_return answer;
        co_return co_await store->save(answer);
    }

    Sleeper &m_sleeper = RealSleeper::shared();
};

} // namespace qw::test
