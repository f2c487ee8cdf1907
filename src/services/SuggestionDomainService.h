#pragma once

#include "core/Async.h"
#include "core/DependencyContainer.h"
#include "domain/Suggestion.h"
#include "domain/SuggestionGroup.h"
#include "domain/SuggestionType.h"

#include <QCoroTask>

namespace qw {

class PersistenceManager;
class SuggestionNetworkService;
class UserDomainService;
class ProfileDomainService;
class UserPreferencesDomainService;

// What a reset answers, with whether the local list could be reloaded afterwards.
struct SuggestionTypesReset {
    qint64 count = 0;      // defaults the backend created
    bool reloaded = false; // false: the stored list is still the one from before
};

// The user interface's one entry point for suggestions and suggestion types.
class SuggestionDomainService {
public:
    virtual ~SuggestionDomainService() = default;
    // Cancelling ends the request's exchange with the backend.
    virtual QCoro::Task<Suggestion> analyzeText(QString text, QString suggestionGroupId, QString teamId,
                                                QString suggestionType, QString application,
                                                CancellationToken cancel = {}) = 0;
    virtual QCoro::Task<SuggestionGroup> currentSuggestionGroup() = 0;
    virtual QCoro::Task<> loadSuggestions(qint64 offset, qint64 limit) = 0;
    // Never fails: failures are logged and the stored list stays as it was.
    virtual QCoro::Task<> fetchSuggestionTypes() = 0;
    virtual QCoro::Task<QList<SuggestionType>> getSuggestionTypes(bool enabledOnly) = 0;
    virtual QCoro::Task<SuggestionType> createSuggestionType(SuggestionType type) = 0;
    virtual QCoro::Task<SuggestionType> updateSuggestionType(SuggestionType type) = 0;
    virtual QCoro::Task<> deleteSuggestionType(SuggestionType type) = 0;
    virtual QCoro::Task<SuggestionType> toggleSuggestionType(SuggestionType type, bool isEnabled) = 0;
    virtual QCoro::Task<qint64> resetSuggestionTypes() = 0;

    // The same as fetchSuggestionTypes, telling whether the backend's list was stored, for a
    // screen that must not report success over a stale list.
    virtual QCoro::Task<bool> reloadSuggestionTypes() = 0;
    // The same as resetSuggestionTypes, telling whether the reload after it succeeded.
    virtual QCoro::Task<SuggestionTypesReset> resetSuggestionTypesAndReload() = 0;
};

class SuggestionDomainServiceImpl final : public SuggestionDomainService {
public:
    static constexpr qint64 suggestionTypesPageLimit = 100;

    explicit SuggestionDomainServiceImpl(DependencyContainer &container = DependencyContainer::shared());

    QCoro::Task<Suggestion> analyzeText(QString text, QString suggestionGroupId, QString teamId, QString suggestionType,
                                        QString application, CancellationToken cancel = {}) override;
    QCoro::Task<SuggestionGroup> currentSuggestionGroup() override;
    QCoro::Task<> loadSuggestions(qint64 offset, qint64 limit) override;
    QCoro::Task<> fetchSuggestionTypes() override;
    QCoro::Task<QList<SuggestionType>> getSuggestionTypes(bool enabledOnly) override;
    QCoro::Task<SuggestionType> createSuggestionType(SuggestionType type) override;
    QCoro::Task<SuggestionType> updateSuggestionType(SuggestionType type) override;
    QCoro::Task<> deleteSuggestionType(SuggestionType type) override;
    QCoro::Task<SuggestionType> toggleSuggestionType(SuggestionType type, bool isEnabled) override;
    QCoro::Task<qint64> resetSuggestionTypes() override;
    QCoro::Task<bool> reloadSuggestionTypes() override;
    QCoro::Task<SuggestionTypesReset> resetSuggestionTypesAndReload() override;

    QCoro::Task<SuggestionGroup> fetchSuggestionGroup(QString groupId, QString teamId);
    QCoro::Task<SuggestionTypeGroup> currentSuggestionTypeGroup();
    QCoro::Task<SuggestionTypeGroup> fetchSuggestionTypeGroup(QString groupId, QString teamId);
    // Fills the user's enabled-type list once, from the stored types; never fails.
    QCoro::Task<> syncEnabledTypesToPreferences();

    // The key a new type is created with: upper case, each space an underscore.
    static QString createdTypeKey(const QString &typeKey);

    const QString path = QStringLiteral("suggestion");

private:
    Inject<PersistenceManager> persistenceManager;
    Inject<SuggestionNetworkService> suggestionNetworkService;
    Inject<UserDomainService> userDomainService;
    Inject<ProfileDomainService> profileDomainService;
    Inject<UserPreferencesDomainService> userPreferenceDomainService;
};

} // namespace qw
