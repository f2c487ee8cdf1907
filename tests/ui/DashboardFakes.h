#pragma once

// The dashboard's views over the services in memory (tests/support) and a real store in a
// temporary folder: history items, and a fixture that hands them down in a view environment.
#include "core/Keychain.h"
#include "support/MemorySecretBackend.h"
#include "store/PersistenceManagerImpl.h"
#include "support/AwaitTask.h"
#include "support/FakeSleeper.h"
#include "support/FakeSuggestions.h"
#include "support/FakeUsers.h"
#include "ui/floating/OverlayStateModel.h"
#include "ui/dashboard/DashboardStateModel.h"
#include "ui/dashboard/DashboardEnvironment.h"

#include <QTemporaryDir>
#include <QTimeZone>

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
    std::shared_ptr<FakeSuggestions> suggestions;
    std::shared_ptr<FakeUsers> users = std::make_shared<FakeUsers>();

    DashboardFixture()
    {
        static const bool keyed = [] {
            KeychainStore::installSharedBackend(std::make_shared<MemorySecretBackend>());
            qw::test::awaitTask(KeychainStore::shared().generateEncryptionKey());
            return true;
        }();
        Q_UNUSED(keyed);
        store = std::make_unique<PersistenceManagerImpl>(dir.filePath(QStringLiteral("store.sqlite")));
        suggestions = std::make_shared<FakeSuggestions>(store.get());
        users->delay = std::chrono::milliseconds(0); // as a store read: on the next turn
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
