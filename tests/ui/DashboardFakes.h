#pragma once

// Fakes of the domain services for the dashboard's views, over a real store in a temporary
// folder, and a fixture that hands them down in a view environment.
#include "backend/NetworkError.h"
#include "core/Keychain.h"
#include "support/MemorySecretBackend.h"
#include "services/SuggestionDomainService.h"
#include "services/UserDomainService.h"
#include "store/PersistenceManagerImpl.h"
#include "support/AwaitTask.h"
#include "support/FakeSleeper.h"
#include "ui/floating/OverlayStateModel.h"
#include "ui/dashboard/DashboardStateModel.h"
#include "ui/dashboard/DashboardEnvironment.h"

#include <QCoroTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QTimeZone>

#include <stdexcept>

namespace qw::test {

inline Suggestion historyItem(int n, QString type = QStringLiteral("FIX_GRAMMAR"))
{
    SuggestionModel m;
    m.uuid = QStringLiteral("s-%1").arg(n, 3, 10, QLatin1Char('0'));
    m.originalText = QStringLiteral("original %1").arg(n);
    m.suggestedText = QStringLiteral("suggested %1").arg(n);
    m.suggestionType = std::move(type);
    m.application = QStringLiteral("Mousepad");
    m.createdAt = QDateTime::fromSecsSinceEpoch(1700000000 + n, Qt::UTC);
    return Suggestion(m);
}

// historyItem(from) … historyItem(to).
inline QList<Suggestion> historyItems(int from, int to)
{
    QList<Suggestion> out;
    for (int n = from; n <= to; ++n)
        out << historyItem(n);
    return out;
}

inline QStringList uuidsOf(const QList<Suggestion> &list)
{
    QStringList out;
    for (const Suggestion &s : list)
        out << s.model.uuid;
    return out;
}

[[noreturn]] inline void notUsed() { throw std::logic_error("not used by the dashboard"); }

// The backend's history of the default group as a list; pages are stored like the real
// service does (offset 0 empties the stored history first).
class FakeSuggestionService final : public SuggestionDomainService {
public:
    explicit FakeSuggestionService(PersistenceManager *store) : store(store) {}

    PersistenceManager *store;
    QList<Suggestion> backend;
    std::optional<qint64> groupCount; // none: the backend's size
    bool failGroup = false;
    qint64 failLoadFrom = -1; // offsets at or after it fail
    qint64 emptyFrom = -1;    // offsets at or after it bring nothing
    QStringList calls;

    QCoro::Task<SuggestionGroup> currentSuggestionGroup() override
    {
        calls << QStringLiteral("group");
        if (failGroup)
            throw NetworkError(QStringLiteral("Connection failed: offline"));
        SuggestionGroupModel m;
        m.uuid = QStringLiteral("GROUP");
        m.title = QStringLiteral("My suggestions");
        m.suggestionCount = groupCount.value_or(backend.size());
        co_return SuggestionGroup(m);
    }
    QCoro::Task<> loadSuggestions(qint64 offset, qint64 limit) override
    {
        calls << QStringLiteral("load %1 %2").arg(offset).arg(limit);
        PersistenceManager *s = store;
        if (offset == 0)
            co_await s->deleteAllOfType<Suggestion>();
        if (failLoadFrom >= 0 && offset >= failLoadFrom)
            throw NetworkError::httpError(503, QByteArrayLiteral("{\"detail\":\"body text\"}"));
        if (emptyFrom >= 0 && offset >= emptyFrom)
            co_return;
        const QList<Suggestion> page = backend.mid(offset, limit);
        co_await s->saveAll(page);
    }
    QCoro::Task<> fetchSuggestionTypes() override
    {
        calls << QStringLiteral("types");
        co_return;
    }
    QCoro::Task<Suggestion> analyzeText(QString, QString, QString, QString, QString, CancellationToken) override
    {
        notUsed();
    }
    QCoro::Task<QList<SuggestionType>> getSuggestionTypes(bool) override { notUsed(); }
    QCoro::Task<SuggestionType> createSuggestionType(SuggestionType) override { notUsed(); }
    QCoro::Task<SuggestionType> updateSuggestionType(SuggestionType) override { notUsed(); }
    QCoro::Task<> deleteSuggestionType(SuggestionType) override { notUsed(); }
    QCoro::Task<SuggestionType> toggleSuggestionType(SuggestionType, bool) override { notUsed(); }
    QCoro::Task<qint64> resetSuggestionTypes() override { notUsed(); }
    QCoro::Task<bool> reloadSuggestionTypes() override { notUsed(); }
    QCoro::Task<SuggestionTypesReset> resetSuggestionTypesAndReload() override { notUsed(); }
};

class FakeUserService final : public UserDomainService {
public:
    std::optional<User> user; // none: not signed in
    int calls = 0;
    // Answers on the next turn of the event loop, as a store read would.
    QCoro::Task<User> currentUser() override
    {
        ++calls;
        QTimer turn;
        turn.setSingleShot(true);
        turn.start(0);
        co_await turn;
        if (!user)
            throw KeychainError(KeychainError::Kind::itemNotFound);
        co_return *user;
    }
    QCoro::Task<User> fetchUser(bool) override { notUsed(); }
    QCoro::Task<> clearLocalData() override { notUsed(); }
};

inline User signedInUser(QString first = QStringLiteral("Ada"), QString last = QStringLiteral("Lovelace"),
                         std::optional<QUrl> photo = QUrl(QStringLiteral("https://quillderwaven.test/ada.png")))
{
    UserModel m;
    m.uuid = QStringLiteral("devserver|0001");
    m.firstName = std::move(first);
    m.lastName = std::move(last);
    m.photoURL = std::move(photo);
    return User(m);
}

// Everything a dashboard view takes from its environment, over fakes and virtual time.
struct DashboardFixture {
    QTemporaryDir dir;
    std::unique_ptr<PersistenceManagerImpl> store;
    FakeSleeper sleeper;
    DashboardStateModel dashboard;
    OverlayStateModel overlay;
    std::shared_ptr<FakeSuggestionService> suggestions;
    std::shared_ptr<FakeUserService> users = std::make_shared<FakeUserService>();

    DashboardFixture()
    {
        static const bool keyed = [] {
            KeychainStore::installSharedBackend(std::make_shared<MemorySecretBackend>());
            qw::test::awaitTask(KeychainStore::shared().generateEncryptionKey());
            return true;
        }();
        Q_UNUSED(keyed);
        store = std::make_unique<PersistenceManagerImpl>(dir.filePath(QStringLiteral("store.sqlite")));
        suggestions = std::make_shared<FakeSuggestionService>(store.get());
    }
    ~DashboardFixture() { drainEvents(); }

    DashboardEnvironment env()
    {
        DashboardEnvironment e;
        e.dashboardState = &dashboard;
        e.overlayState = &overlay;
        e.sleeper = &sleeper;
        e.persistence = store.get();
        e.suggestions = suggestions;
        e.users = users;
        return e;
    }
    // Lets every pause of virtual time run out.
    void runOutTime()
    {
        drainEvents();
        for (int i = 0; i < 100 && sleeper.advanceToNext(); ++i)
            drainEvents();
    }
    int stored() { return int(awaitTask(store->fetchAll<Suggestion>()).size()); }
};

} // namespace qw::test
