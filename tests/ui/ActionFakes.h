#pragma once

// Fakes of the services the action menu calls, on virtual time.
#include "accessibility/AccessibilityError.h"
#include "accessibility/TextInjectionService.h"
#include "analytics/Analytics.h"
#include "backend/NetworkError.h"
#include "services/ProfileDomainService.h"
#include "services/SuggestionDomainService.h"
#include "services/UserPreferencesDomainService.h"
#include "support/FakeSleeper.h"

#include <QStringList>
#include <chrono>

namespace qw::test {

struct NotUsed : Error {
    NotUsed() : Error(QStringLiteral("not used by the menu")) {}
};

// Profile reads: each takes `delay` of virtual time; the read numbered `failAt` (1-based) throws.
class FakeProfiles final : public ProfileDomainService {
public:
    explicit FakeProfiles(FakeSleeper &sleeper) : m_sleeper(sleeper) {}
    int reads = 0;
    int failAt = 0;
    std::chrono::milliseconds delay{0};

    QCoro::Task<Profile> currentProfile() override
    {
        const int n = ++reads;
        if (delay.count() > 0)
            co_await m_sleeper.sleep(delay);
        if (n == failAt)
            throw NetworkError::httpError(500, QByteArray("{\"secret\":\"body\"}"));
        ProfileModel model;
        model.uuid = QStringLiteral("profile-1");
        model.defaultSuggestionGroupId = QStringLiteral("group-%1").arg(n);
        model.defaultTeamId = QStringLiteral("team-%1").arg(n);
        co_return Profile(model);
    }
    QCoro::Task<Profile> fetchProfile(bool) override { throw NotUsed(); }
    QCoro::Task<Profile> acceptTerms() override { throw NotUsed(); }

private:
    FakeSleeper &m_sleeper;
};

struct AnalysisCall {
    QString text, group, team, type, application;
    CancellationToken cancel; // what the request's exchange is ended by
};

class FakeSuggestions final : public SuggestionDomainService {
public:
    explicit FakeSuggestions(FakeSleeper &sleeper) : m_sleeper(sleeper) {}
    QList<AnalysisCall> calls;
    std::chrono::milliseconds delay{0};
    bool fail = false;
    // The suggested text, when not the rewrite below.
    std::optional<QString> answer;

    QCoro::Task<Suggestion> analyzeText(QString text, QString group, QString team, QString type, QString application,
                                        CancellationToken cancel = {}) override
    {
        calls << AnalysisCall{text, group, team, type, application, cancel};
        if (delay.count() > 0)
            co_await m_sleeper.sleep(delay);
        if (fail)
            throw NetworkError::httpError(503, QByteArray("{\"detail\":\"body\"}"));
        SuggestionModel model;
        model.uuid = QStringLiteral("s-%1").arg(calls.size());
        model.originalText = text;
        model.suggestedText = answer ? *answer : QStringLiteral("REWRITE(%1:%2)").arg(type, text);
        model.suggestionType = type;
        model.application = application;
        co_return Suggestion(model);
    }
    QCoro::Task<SuggestionGroup> currentSuggestionGroup() override { throw NotUsed(); }
    QCoro::Task<> loadSuggestions(qint64, qint64) override { throw NotUsed(); }
    QCoro::Task<> fetchSuggestionTypes() override { throw NotUsed(); }
    QCoro::Task<QList<SuggestionType>> getSuggestionTypes(bool) override { throw NotUsed(); }
    QCoro::Task<SuggestionType> createSuggestionType(SuggestionType) override { throw NotUsed(); }
    QCoro::Task<SuggestionType> updateSuggestionType(SuggestionType) override { throw NotUsed(); }
    QCoro::Task<> deleteSuggestionType(SuggestionType) override { throw NotUsed(); }
    QCoro::Task<SuggestionType> toggleSuggestionType(SuggestionType, bool) override { throw NotUsed(); }
    QCoro::Task<qint64> resetSuggestionTypes() override { throw NotUsed(); }
    QCoro::Task<bool> reloadSuggestionTypes() override { throw NotUsed(); }
    QCoro::Task<SuggestionTypesReset> resetSuggestionTypesAndReload() override { throw NotUsed(); }

private:
    FakeSleeper &m_sleeper;
};

class FakePreferences final : public UserPreferencesDomainService {
public:
    bool fail = false;
    int loads = 0;
    QCoro::Task<UserPreferences> currentPreferences() override
    {
        ++loads;
        if (fail)
            throw NotUsed();
        co_return UserPreferences(
            UserPreferencesModel{QStringLiteral("prefs-1"), QStringList{QStringLiteral("SIMPLIFY")}});
    }
    QCoro::Task<UserPreferences> createPreferences() override { throw NotUsed(); }
};

// Injection: each call takes `delay` of virtual time, then fails with `error` or succeeds.
class FakeInjection final : public TextInjectionService {
public:
    enum class Failure { none, accessibility, other };
    explicit FakeInjection(FakeSleeper &sleeper) : m_sleeper(sleeper) {}
    struct Call {
        QString text;
        std::optional<ElementInfo> target;
    };
    QList<Call> calls;
    Failure failure = Failure::none;
    AccessibilityError::Code code = AccessibilityError::invalidUIElement;
    std::chrono::milliseconds delay{0};

    QCoro::Task<> injectText(QString text, std::optional<ElementInfo> info) override
    {
        calls << Call{text, info};
        if (delay.count() > 0)
            co_await m_sleeper.sleep(delay);
        if (failure == Failure::accessibility)
            throw AccessibilityError(code);
        if (failure == Failure::other)
            throw NotUsed();
    }

private:
    FakeSleeper &m_sleeper;
};

// Every tracked event's name, in order, while alive.
class EventRecorder {
public:
    EventRecorder()
    {
        Analytics::setHandler([this](const AnalyticsEvent &e) {
            names << e.name();
            payloads << e.payload();
        });
    }
    ~EventRecorder() { Analytics::setHandler({}); }
    QStringList names;
    QList<QVariantMap> payloads;
    QVariantMap payloadOf(const QString &name) const
    {
        const int i = names.lastIndexOf(name);
        return i < 0 ? QVariantMap() : payloads.at(i);
    }
};

} // namespace qw::test
