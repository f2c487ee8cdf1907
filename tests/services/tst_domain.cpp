// The domain services against the development backend and a real store in a temporary folder.
#include "support/AwaitTask.h"
#include "support/DevBackend.h"
#include "support/FakeUserNetwork.h"
#include "DevServer.h"
#include "backend/AuthenticationManager.h"
#include "backend/UserNetworkService.h"
#include "backend/api/NetworkServices.h"
#include "core/Keychain.h"
#include "support/MemorySecretBackend.h"
#include "services/PersistenceAuthenticationStore.h"
#include "services/ProfileDomainService.h"
#include "services/SuggestionDomainService.h"
#include "services/TenancyDomainServices.h"
#include "services/UserDomainService.h"
#include "services/UserPreferencesDomainService.h"
#include "store/PersistenceManagerImpl.h"
#include "support/LogCapture.h"
#include "support/TestBrowser.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace qw;
using dev::SeedIds;
using test::awaitTask;

namespace {

// Passes every call on, but drops the ids of history items and groups.
class IdlessSuggestions final : public SuggestionNetworkService {
public:
    // The wrapped service is handed in, so a case can put this class in front of the real network
    // service and change nothing but the two dropped ids.
    explicit IdlessSuggestions(std::shared_ptr<SuggestionNetworkService> inner) : inner(std::move(inner)) {}
    std::shared_ptr<SuggestionNetworkService> inner;
    QCoro::Task<SuggestionAPIResponse> analyzeText(QString a, QString b, QString c, QString d, QString e,
                                                   CancellationToken cancel) override
    {
        co_return co_await inner->analyzeText(a, b, c, d, e, cancel);
    }
    // Goes through the page call below rather than to the inner service, so the ids are dropped
    // whichever of the two entry points a caller uses.
    QCoro::Task<PaginatedResponse<SuggestionAPIResponse>> getSuggestions(QString g, QString t, qint64 o,
                                                                         qint64 l) override
    {
        co_return co_await getSuggestionsPage(g, t, o, l);
    }
    QCoro::Task<PaginatedResponse<SuggestionAPIResponse>> getSuggestionsPage(QString g, QString t, qint64 o,
                                                                             qint64 l) override
    {
        auto page = co_await inner->getSuggestionsPage(g, t, o, l);
        // Only the uuid goes. The rest of each item and the page's own fields stay as the backend
        // sent them, so code that pages by them behaves as usual.
        for (auto &item : page.items)
            item.uuid.reset();
        co_return page;
    }
    QCoro::Task<SuggestionGroupAPIResponse> getSuggestionGroup(QString g, QString t) override
    {
        auto group = co_await inner->getSuggestionGroup(g, t);
        // Without the id in the answer, a caller can tell which group this is only by the id it
        // asked for.
        group.uuid.reset();
        co_return group;
    }
    QCoro::Task<SuggestionTypeGroupAPIResponse> getSuggestionTypeGroup(QString g, QString t) override
    {
        co_return co_await inner->getSuggestionTypeGroup(g, t);
    }
    QCoro::Task<PaginatedResponse<SuggestionTypeAPIResponse>> getSuggestionTypes(QString g, qint64 o, qint64 l,
                                                                                 bool e) override
    {
        co_return co_await inner->getSuggestionTypes(g, o, l, e);
    }
    QCoro::Task<SuggestionTypeAPIResponse> getSuggestionType(QString id) override
    {
        co_return co_await inner->getSuggestionType(id);
    }
    QCoro::Task<SuggestionTypeAPIResponse> createSuggestionType(CreateSuggestionTypeRequest r) override
    {
        co_return co_await inner->createSuggestionType(r);
    }
    QCoro::Task<SuggestionTypeAPIResponse> updateSuggestionType(QString g, QString id,
                                                                UpdateSuggestionTypeRequest r) override
    {
        co_return co_await inner->updateSuggestionType(g, id, r);
    }
    // A task without a value, so the inner call is awaited and there is nothing to return. A
    // failure of the inner call still reaches the caller through the await.
    QCoro::Task<> deleteSuggestionType(QString g, QString id) override { co_await inner->deleteSuggestionType(g, id); }
    QCoro::Task<SuggestionTypeAPIResponse> toggleSuggestionType(QString g, QString id, bool e) override
    {
        co_return co_await inner->toggleSuggestionType(g, id, e);
    }
    QCoro::Task<ResetSuggestionTypesResponse> resetSuggestionTypes(QString g) override
    {
        co_return co_await inner->resetSuggestionTypes(g);
    }
};

// Counts by loading all records of the class, so the result shows what a reader of the store would
// really get back.
template<class T>
int countOf(PersistenceManager &store)
{
    return int(awaitTask(store.fetchAll<T>()).size());
}

// Records of every stored family.
int storedRecords(PersistenceManager &store)
{
    // No single count can be negative, so a sum of 0 proves that all ten families are empty. A new
    // stored family has to be added here, or the check after a logout would miss its leftovers.
    return countOf<User>(store) + countOf<Profile>(store) + countOf<UserPreferences>(store) +
           countOf<Suggestion>(store) + countOf<SuggestionGroup>(store) + countOf<SuggestionType>(store) +
           countOf<Team>(store) + countOf<Tenant>(store) + countOf<Organisation>(store) + countOf<Subscription>(store);
}

// The loaders report an absent entry by throwing, so the answer is true only when both the
// credentials and the encryption key fail to load. An exception that is not a KeychainError is
// passed on and fails the case.
bool keychainEmpty(KeychainManager &keychain)
{
    try {
        keychain.loadUserCredentials();
        return false;
    } catch (const KeychainError &) {
    }
    try {
        keychain.loadEncryptionKey();
        return false;
    } catch (const KeychainError &) {
    }
    return true;
}

// Counts over the server's request log since it started or since clearRequests(), so a case
// compares totals: a count that stays the same after a call means that the call sent nothing to
// that route.
int requestsTo(const dev::DevServer &server, const QString &route)
{
    int n = 0;
    for (const auto &r : server.requests())
        n += r.route == route;
    return n;
}

// Turns a failure into a value that a case can test. An empty result stands for a run without an
// exception, so the cases check for failure with !isEmpty().
QString messageOf(const std::function<void()> &run)
{
    try {
        run();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

} // namespace

// Each case gets its own server, store file and container from init(), while the keychain and the
// fake user network live for the whole run. Members are destroyed in reverse order, so the
// temporary folder outlives the store that keeps its file there.
class DomainTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    std::unique_ptr<dev::DevServer> server;
    std::shared_ptr<PersistenceManagerImpl> store;
    // One keychain for all cases. What a case leaves in it would be seen by the next one, which is
    // why init() deletes the credentials.
    std::shared_ptr<KeychainManagerImpl> keychain = std::make_shared<KeychainManagerImpl>();
    std::unique_ptr<DependencyContainer> container;
    // Shared by all cases and handed out by the factory that init() registers. signIn() sets its
    // record, so a user refresh answers with the user just signed in.
    std::shared_ptr<test::FakeUserNetwork> userNetwork = std::make_shared<test::FakeUserNetwork>();
    // Read from the server in init() for its seeded user. signIn() needs it to link the stored
    // user to a profile that the backend knows.
    QString profileId;
    // Numbers the store files, so the first case opens store-1.sqlite, the second store-2.sqlite,
    // and so on.
    int run = 0;

    // A signed-in user with a stored user record (no preferences yet).
    User signIn(std::optional<QString> preferenceId = std::nullopt)
    {
        const UserAPIResponse r = test::signedInRecord(*server, *keychain);
        userNetwork->record = r;
        // The two links are arguments here and not part of the backend's record. The case on
        // refreshing a user depends on this: a refresh has to carry them over from the stored
        // user.
        return awaitTask(store->create(r.toDomain(profileId, preferenceId)));
    }

    // Builds a new service over the current container on each call. init() replaces the container,
    // so a service must not be kept beyond its case.
    SuggestionDomainServiceImpl suggestions() { return SuggestionDomainServiceImpl(*container); }
    ProfileDomainServiceImpl profiles() { return ProfileDomainServiceImpl(*container); }

private slots:
    void init()
    {
        // A case that signs out deletes the key; each case starts with one.
        qw::test::awaitTask(KeychainStore::shared().generateEncryptionKey());
        server = std::make_unique<dev::DevServer>();
        // The server must be listening before the container is wired to it. If this check fails,
        // Qt Test skips the case instead of running it against nothing.
        QVERIFY(server->listen());
        profileId = server->profileFor(server->user().sub).id;
        // The folder is shared by all cases, so the counter in the name is what gives each of them
        // an empty store.
        store = std::make_shared<PersistenceManagerImpl>(dir.filePath(QStringLiteral("store-%1.sqlite").arg(++run)));
        container = std::make_unique<DependencyContainer>();
        test::registerDevBackend(*container, *server, store, keychain);
        // The lambda holds a copy of the shared pointer, so each resolve yields the same fake, and
        // a record set later by signIn() is seen by services that were wired earlier.
        container->registerFactory<UserNetworkService>([u = userNetwork] { return u; });
        // The keychain outlives the case before this one. Without this step, a case that needs a
        // signed-out start could find the credentials of an earlier one.
        qw::test::awaitTask(keychain->deleteUserCredentials());
    }

    void cleanup()
    {
        // The container goes first and takes its registrations with it, then the fixture's own
        // reference to the store. The server stays up until the next init() replaces it.
        container.reset();
        store.reset();
    }

    void analysisIsNotStored()
    {
        signIn();
        const Suggestion s = awaitTask(suggestions().analyzeText("pls send teh report", SeedIds::suggestionGroup,
                                                                 SeedIds::team, "FIX_GRAMMAR", "Mousepad"));
        // The expected text comes from the server's own rewrite function, so the case checks that
        // the answer arrives unchanged and does not fix its wording.
        QCOMPARE(s.model.suggestedText, dev::DevServer::rewrite("FIX_GRAMMAR", "pls send teh report"));
        // A value gets its identifier from the store, so a missing one shows that this answer was
        // not read back from a saved record.
        QVERIFY(!s.identifier);
        QCOMPARE(countOf<Suggestion>(*store), 0);
        // The analysis has to be the last request for this to read the right body. It shows that
        // team and type reach the backend under the names it expects.
        const QJsonObject body = QJsonDocument::fromJson(server->requests().last().body).object();
        QCOMPARE(body.value("team_id").toString(), SeedIds::team);
        QCOMPARE(body.value("suggestion_type").toString(), QStringLiteral("FIX_GRAMMAR"));
    }

    void historyPages()
    {
        signIn();
        auto service = suggestions();
        // The backend keeps each analysis in its history although nothing is stored locally. Two
        // of them on top of the one seeded item make the three that the pages below are cut from.
        for (const char *text : {"one", "two"})
            awaitTask(service.analyzeText(text, SeedIds::suggestionGroup, SeedIds::team, "SIMPLIFY", "n/a"));
        // The backend now holds three.
        awaitTask(service.loadSuggestions(0, 2));
        QCOMPARE(countOf<Suggestion>(*store), 2);
        // Offset 2 of three items leaves one, so this page is short. It is added to the two
        // already stored, which makes three.
        awaitTask(service.loadSuggestions(2, 2));
        QCOMPARE(countOf<Suggestion>(*store), 3);
        awaitTask(service.loadSuggestions(2, 2)); // the same page again overwrites
        QCOMPARE(countOf<Suggestion>(*store), 3);
        awaitTask(service.loadSuggestions(0, 2)); // a first page starts afresh
        // Loading from offset 0 replaces the stored history, so the item of the second page is
        // gone again and only the two of this page remain.
        QCOMPARE(countOf<Suggestion>(*store), 2);

        // Offline: the first page fails and the stored history stays.
        server->failRoute("suggestions", dev::RouteFailure{503});
        // A first page normally replaces what is stored, so the old rows may be removed only after
        // the answer has arrived. Removing them before the request would leave an empty history
        // here.
        QVERIFY(!messageOf([&] { awaitTask(service.loadSuggestions(0, 2)); }).isEmpty());
        QCOMPARE(countOf<Suggestion>(*store), 2);
    }

    void recordsWithoutBackendIdStoredOnce()
    {
        signIn();
        // Puts the wrapper in place of the plain network service. The factory holds the container
        // as a raw pointer, which works because the container owns the factory and so outlives it.
        container->registerFactory<SuggestionNetworkService>([c = container.get(), base = server->apiBaseURL()] {
            return std::make_shared<IdlessSuggestions>(std::make_shared<SuggestionNetworkServiceImpl>(*c, base));
        });
        auto service = suggestions();
        // Both ways of storing a page are run twice: a non-zero offset adds to the history, offset
        // 0 replaces it. With no uuid to match by, a repeat must still not leave a second copy.
        awaitTask(service.loadSuggestions(1, 5));
        awaitTask(service.loadSuggestions(1, 5));
        awaitTask(service.loadSuggestions(0, 5));
        awaitTask(service.loadSuggestions(0, 5));
        QCOMPARE(countOf<Suggestion>(*store), 1);
        const SuggestionGroup first = awaitTask(service.currentSuggestionGroup());
        const SuggestionGroup second = awaitTask(service.currentSuggestionGroup());
        QCOMPARE(countOf<SuggestionGroup>(*store), 1);
        // The wrapper stripped the id from the answer, so this uuid cannot come from there. A
        // newly made id would differ on each call and leave a second group in the store.
        QCOMPARE(first.model.uuid, SeedIds::suggestionGroup);
        // The second call must also return a stored record, not just a value built from the
        // answer.
        QVERIFY(second.identifier);
    }

    void typeEditingAddressesGroups()
    {
        signIn();
        auto service = suggestions();
        // The draft carries a local uuid, a key in lower case with two spaces and the group that
        // the profile really uses, so each of these can be followed through the create call.
        SuggestionType draft(SuggestionTypeModel{"LOCAL", "my  tone", "My Tone", "Be brief", "Custom",
                                                 "Brief: {{TEXT}}", SeedIds::suggestionTypeGroup, true, true, 7,
                                                 std::nullopt, std::nullopt});
        // Must exist before the create call, because it is to catch the line logged there.
        test::LogCapture logs;
        const SuggestionType created = awaitTask(service.createSuggestionType(draft));
        QVERIFY(created.identifier);
        QVERIFY(logs.contains("Creating suggestion type: LOCAL"));
        // The log may name the uuid but not the name, which is text the user typed.
        QVERIFY(!logs.contains("My Tone"));
        // The key is put in upper case and each space becomes its own underscore: "my  tone" has
        // two spaces and turns into MY__TONE, not MY_TONE.
        QCOMPARE(created.model.typeKey, QStringLiteral("MY__TONE"));
        QCOMPARE(QJsonDocument::fromJson(server->requests().last().body)
                     .object()
                     .value("suggestion_type_group_id")
                     .toString(),
                 SeedIds::suggestionTypeGroup);

        // Create sends the value's own group: another one is refused by the backend, nothing stored.
        SuggestionType elsewhere = draft;
        elsewhere.model.suggestionTypeGroupId = "ELSEWHERE";
        QVERIFY(!messageOf([&] { awaitTask(service.createSuggestionType(elsewhere)); }).isEmpty());
        // Still the one record from the first create. A type that the backend refused must leave
        // no local copy.
        QCOMPARE(countOf<SuggestionType>(*store), 1);

        // Update, toggle and delete address the profile's group whatever the value names.
        SuggestionType edited = created;
        edited.model.suggestionTypeGroupId = "ELSEWHERE";
        edited.model.name = "Brief";
        const SuggestionType updated = awaitTask(service.updateSuggestionType(edited));
        // The second path segment is the group that the request addressed. value() yields an empty
        // string for a path that is too short, so the comparison fails instead of the access.
        QCOMPARE(server->requests().last().segments.value(1), SeedIds::suggestionTypeGroup);
        QCOMPARE(updated.model.name, QStringLiteral("Brief"));
        // The same identifier shows that the stored record was changed in place and not deleted
        // and inserted again.
        QCOMPARE(updated.identifier, created.identifier);
        // The value passed in still says enabled. The second argument decides the new state, not
        // the value's own flag.
        const SuggestionType toggled = awaitTask(service.toggleSuggestionType(edited, false));
        QCOMPARE(server->requests().last().segments.value(1), SeedIds::suggestionTypeGroup);
        QVERIFY(!toggled.model.isEnabled);
        // Neither the update nor the toggle may add a copy, although the value they were given
        // names a group that does not exist.
        QCOMPARE(countOf<SuggestionType>(*store), 1);
        awaitTask(service.deleteSuggestionType(edited));
        QCOMPARE(server->requests().last().segments.value(1), SeedIds::suggestionTypeGroup);
        QCOMPARE(countOf<SuggestionType>(*store), 0);
    }

    void deletingWhatIsGoneLocallySucceeds()
    {
        signIn();
        auto service = suggestions();
        const SuggestionType stored = awaitTask(service.getSuggestionTypes(false)).first();
        // Removed straight from the store, behind the service's back, so the backend still has the
        // type while the local record is gone.
        awaitTask(store->remove(stored));
        awaitTask(service.deleteSuggestionType(stored)); // backend deletes; no local record left
        QCOMPARE(requestsTo(*server, "suggestionTypes.delete"), 1);
        // A value without identifier still removes the stored record of its uuid.
        const SuggestionType other = awaitTask(service.getSuggestionTypes(false)).first();
        // Built from the model alone, so it has no identifier and the record can be found only by
        // its uuid.
        awaitTask(service.deleteSuggestionType(SuggestionType(other.model)));
        const auto left = awaitTask(store->fetchAll<SuggestionType>());
        QVERIFY(std::none_of(left.begin(), left.end(),
                             [&](const SuggestionType &t) { return t.model.uuid == other.model.uuid; }));
    }

    // Every reload replaces the records, so a value read before it names a record that is gone.
    void deletingAfterReloadRemovesByUuid()
    {
        signIn();
        auto service = suggestions();
        const auto before = awaitTask(service.getSuggestionTypes(false));
        // A reference into the list above, which therefore has to stay alive to the end of the
        // case.
        const SuggestionType &stale = before.first();
        awaitTask(service.fetchSuggestionTypes());
        const auto reloaded = awaitTask(store->fetchAll<SuggestionType>());
        // Checks the premise of the case: the reload really gave the records new identifiers.
        // Otherwise the delete below could succeed by identifier and prove nothing.
        QVERIFY(std::none_of(reloaded.begin(), reloaded.end(),
                             [&](const SuggestionType &t) { return t.identifier == stale.identifier; }));
        awaitTask(service.deleteSuggestionType(stale));
        const auto left = awaitTask(store->fetchAll<SuggestionType>());
        // Exactly one record less. A delete that removed nothing, or more than the one type, would
        // show here.
        QCOMPARE(left.size(), before.size() - 1);
        QVERIFY(std::none_of(left.begin(), left.end(),
                             [&](const SuggestionType &t) { return t.model.uuid == stale.model.uuid; }));
    }

    // More than one page of types: pages are fetched until the backend's total is reached.
    void reloadFetchesEveryPage()
    {
        signIn();
        // The extra types are created through the network service, not the domain service, so they
        // exist on the backend without being stored on the way.
        auto network = container->resolveOrThrow<SuggestionNetworkService>();
        const int seeded = int(server->suggestionTypes().size());
        // Tops the backend up to 130 types whatever the number of seeded ones: with 10 seeded, 120
        // are made. The seeded number is read before the loop because the server's list grows with
        // each create.
        for (int i = 0; i < 130 - seeded; ++i) {
            const CreateSuggestionTypeRequest request{QStringLiteral("EXTRA_%1").arg(i),
                                                      QStringLiteral("Extra %1").arg(i),
                                                      QString(),
                                                      QStringLiteral("Custom"),
                                                      QStringLiteral("{{TEXT}}"),
                                                      SeedIds::suggestionTypeGroup,
                                                      true,
                                                      200 + i};
            awaitTask(network->createSuggestionType(request));
        }
        // Drops the create requests, so that the log below holds only what the reload sends.
        server->clearRequests();
        QVERIFY(awaitTask(suggestions().reloadSuggestionTypes()));
        QCOMPARE(countOf<SuggestionType>(*store), 130);
        QStringList offsets;
        for (const auto &r : server->requests())
            if (r.route == QLatin1String("suggestionTypes.list"))
                offsets << r.query.queryItemValue(QStringLiteral("offset")) + "/" +
                               r.query.queryItemValue(QStringLiteral("limit"));
        // The first page brings 100 types, the second the remaining 30, which reaches the total of
        // 130. A third request would mean that the loop does not stop at the total.
        QCOMPARE(offsets, (QStringList{"0/100", "100/100"}));
    }

    void listAndReset()
    {
        signIn();
        auto service = suggestions();
        const auto sorted = awaitTask(service.getSuggestionTypes(false));
        QCOMPARE(sorted.size(), server->suggestionTypes().size());
        // Equal sort orders pass this check. Only a type that stands before one with a smaller
        // sort order fails it.
        QVERIFY(std::is_sorted(sorted.begin(), sorted.end(),
                               [](const auto &a, const auto &b) { return a.model.sortOrder < b.model.sortOrder; }));
        // A type beyond the defaults, so that the reset has something of the user's to act on.
        awaitTask(service.createSuggestionType(SuggestionType(SuggestionTypeModel{
            "", "custom", "Custom", "", "Custom", "{{TEXT}}", SeedIds::suggestionTypeGroup, false, true, 99, {}, {}})));
        test::LogCapture log;
        const qint64 count = awaitTask(service.resetSuggestionTypes());
        // The answer counts the defaults that were created, while the store is compared with
        // whatever the backend lists after the reset.
        QCOMPARE(count, qint64(dev::DevServer::defaultSuggestionTypes().size()));
        QCOMPARE(countOf<SuggestionType>(*store), int(server->suggestionTypes().size()));
        QVERIFY(log.contains("Resetting suggestion types to defaults"));
        QVERIFY(log.contains(QStringLiteral("Reset suggestion types: %1 defaults created").arg(count)));

        // A reset whose reload fails says so; the plain reset still answers the count.
        server->failRoute("suggestionTypes.list", dev::RouteFailure{500});
        const SuggestionTypesReset checked = awaitTask(service.resetSuggestionTypesAndReload());
        // Only the list route fails, so the reset itself went through on the backend. That is why
        // the count is still right although the reload is reported as failed.
        QVERIFY(!checked.reloaded);
        QCOMPARE(checked.count, count);
        // The reload reports its failure as false and does not throw, unlike loading a first page
        // of the history.
        QVERIFY(!awaitTask(service.reloadSuggestionTypes()));
        QVERIFY(log.contains("Endpoint failed: "));
        awaitTask(service.fetchSuggestionTypes()); // never fails
    }

    void preferenceSyncRunsOnce()
    {
        // The list of enabled types is absent, not empty. Absent is the state in which the sync
        // fills it in.
        const UserPreferences prefs =
            awaitTask(store->create(UserPreferences(UserPreferencesModel{"PREFS-1", std::nullopt})));
        // The user has to link to this record, since that is how the preferences to be synced are
        // found.
        signIn(prefs.model.uuid);
        auto service = suggestions();
        awaitTask(service.fetchSuggestionTypes());
        QStringList enabled;
        for (const auto &t : server->suggestionTypes())
            if (t.isEnabled)
                enabled << t.typeKey;
        const auto synced = awaitTask(store->fetchByUUID<UserPreferences>("PREFS-1")).model.enabledSuggestionTypes;
        QVERIFY(synced);
        // Compared as sets, because the order in which the keys are stored does not matter here.
        QCOMPARE(QSet<QString>(synced->begin(), synced->end()), QSet<QString>(enabled.begin(), enabled.end()));
        const SuggestionType first = awaitTask(service.getSuggestionTypes(true)).first();
        awaitTask(service.toggleSuggestionType(first, false));
        awaitTask(service.fetchSuggestionTypes());
        // One type was switched off and the types were fetched again, yet the list is the same as
        // after the first sync. Once it is present, later fetches leave it alone.
        QCOMPARE(awaitTask(store->fetchByUUID<UserPreferences>("PREFS-1")).model.enabledSuggestionTypes, synced);
    }

    void currentPreferencesLinksNewRecord()
    {
        signIn();
        UserPreferencesDomainServiceImpl service(*container);
        // The user starts without a preference link, so this call has to create the record and
        // write its uuid into the stored user. Without the link, the second call could not find it
        // and would create another.
        const UserPreferences first = awaitTask(service.currentPreferences());
        const UserPreferences second = awaitTask(service.currentPreferences());
        QCOMPARE(second.model.uuid, first.model.uuid);
        QCOMPARE(countOf<UserPreferences>(*store), 1);
        // Read through another service, so the link is seen to be stored with the user and not
        // just remembered by the preferences service.
        QCOMPARE(awaitTask(UserDomainServiceImpl(*container).currentUser()).model.preferenceId, first.model.uuid);
    }

    void profileLocalFirst()
    {
        signIn();
        auto service = profiles();
        const Profile fetched = awaitTask(service.currentProfile()); // not stored: fetched and saved
        QCOMPARE(requestsTo(*server, "profile"), 1);
        QCOMPARE(fetched.model.uuid, profileId);
        const Profile local = awaitTask(service.currentProfile());
        // The count is still 1, so this answer came from the store.
        QCOMPARE(requestsTo(*server, "profile"), 1);
        QVERIFY(local.identifier);
        // The flag forces a request although a profile is stored. The answer replaces that record,
        // so the count of profiles stays at one.
        awaitTask(service.fetchProfile(true));
        QCOMPARE(requestsTo(*server, "profile"), 2);
        QCOMPARE(countOf<Profile>(*store), 1);

        // Signed out: the keychain's error, and no request.
        qw::test::awaitTask(keychain->deleteUserCredentials());
        // A profile is still stored at this point. The credentials are asked for first, so a
        // signed-out user does not get the local copy.
        QVERIFY(!messageOf([&] { awaitTask(service.currentProfile()); }).isEmpty());
        QCOMPARE(requestsTo(*server, "profile"), 2);
    }

    void acceptTermsWithoutStoredProfile()
    {
        signIn();
        // No profile has been stored yet, so accepting has to work without one and leave the
        // accepted profile in the store.
        const Profile accepted = awaitTask(profiles().acceptTerms());
        QVERIFY(accepted.model.acceptedTerms);
        const Profile stored = awaitTask(store->fetchByUUID<Profile>(profileId));
        QCOMPARE(stored.model.acceptedTerms, accepted.model.acceptedTerms);
        // Acceptance is asked for a given user id, so the flag alone is not enough: the stored
        // profile must confirm it for the signed-in user.
        QVERIFY(stored.hasAcceptedTerms(server->user().sub));
        QCOMPARE(countOf<Profile>(*store), 1);
    }

    void userRefreshKeepsPreferenceLink()
    {
        signIn("PREFS-9");
        UserDomainServiceImpl service(*container);
        const User refreshed = awaitTask(service.fetchUser(true));
        // The network record has no preference link, so it must have been taken from the stored
        // user. Losing it would cut the user off from the stored preferences.
        QCOMPARE(refreshed.model.preferenceId, std::optional<QString>("PREFS-9"));
        QCOMPARE(refreshed.model.profileId, std::optional<QString>(profileId));
        QCOMPARE(countOf<User>(*store), 1);
        // Clears both places where the user leaves data, the stored record and the credentials, as
        // the two checks after it show.
        awaitTask(service.clearLocalData());
        QCOMPARE(countOf<User>(*store), 0);
        QVERIFY(!messageOf([&] { keychain->loadUserCredentials(); }).isEmpty());
    }

    // The profile's organisation and subscription: stored ones first, a refresh asks again.
    void profileDefaultsLocalFirst_data()
    {
        // The route name has two uses: it picks the service under test, and it is the route whose
        // requests are counted on the server.
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("expected");
        QTest::newRow("organisation") << "organisation" << SeedIds::organisation;
        QTest::newRow("subscription") << "subscription" << SeedIds::subscription;
    }

    void profileDefaultsLocalFirst()
    {
        QFETCH(QString, route);
        QFETCH(QString, expected);
        signIn();
        OrganisationDomainServiceImpl organisations(*container);
        SubscriptionDomainServiceImpl subscriptions(*container);
        const bool isOrganisation = route == QLatin1String("organisation");
        // Hides which of the two services is asked, so both rows run through the same sequence of
        // checks.
        auto uuidOf = [&](bool refresh) {
            return isOrganisation ? awaitTask(organisations.fetchOrganisation(refresh)).model.uuid
                                  : awaitTask(subscriptions.fetchSubscription(refresh)).model.uuid;
        };
        QCOMPARE(uuidOf(false), expected);
        QCOMPARE(uuidOf(false), expected);
        // Two reads but one request: the first fetched and stored the record, the second found it.
        QCOMPARE(requestsTo(*server, route), 1);
        QCOMPARE(uuidOf(true), expected);
        // The refresh adds one request. Its answer takes the place of the stored record, so the
        // count below stays at one.
        QCOMPARE(requestsTo(*server, route), 2);
        QCOMPARE(isOrganisation ? countOf<Organisation>(*store) : countOf<Subscription>(*store), 1);
    }

    void teamAndTenantFallbacks()
    {
        signIn();
        TeamDomainServiceImpl teams(*container);
        const Team team = awaitTask(teams.currentTeam());
        QCOMPARE(team.model.uuid, SeedIds::team);
        QCOMPARE(requestsTo(*server, "team"), 1);
        awaitTask(teams.currentTeam());
        // Unchanged after the second call, which was answered from the store.
        QCOMPARE(requestsTo(*server, "team"), 1);
        awaitTask(teams.fetchTeam(true));
        QCOMPARE(requestsTo(*server, "team"), 2);
        QCOMPARE(countOf<Team>(*store), 1);

        TenantDomainServiceImpl tenants(*container);
        QCOMPARE(awaitTask(tenants.currentTenant()).model.uuid, SeedIds::tenant);
        awaitTask(tenants.currentTenant());
        QCOMPARE(requestsTo(*server, "tenant"), 1);
        // Leaves only the requests of the forced fetch in the log, so that their order can be
        // compared as a whole.
        server->clearRequests();
        awaitTask(tenants.fetchTenant(true));
        QStringList order;
        for (const auto &r : server->requests())
            order << r.route;
        // A forced tenant fetch asks for the profile first and for the tenant after it.
        QCOMPARE(order, (QStringList{"profile", "tenant"}));

        // Nothing stored and the backend down: the network error, nothing stored.
        awaitTask(store->deleteAllOfType<Team>());
        server->failRoute("team", dev::RouteFailure{503});
        // The stored team was deleted just before, so there is nothing to fall back on and the
        // failure has to reach the caller.
        QVERIFY(!messageOf([&] { awaitTask(teams.currentTeam()); }).isEmpty());
        QCOMPARE(countOf<Team>(*store), 0);
    }

    // The whole path a user takes, through the real sign-in, store and backend.
    void endToEndSession()
    {
        auto browser = std::make_shared<test::TestBrowser>();
        const IdentityProviderSettings settings{server->oidcDomain(), "quillderwaven-desktop", "/callback"};
        auto transport = std::make_shared<HttpTransportImpl>();
        // Captures by value, so the copy kept in a factory stays valid after this function's
        // locals are gone. Each call makes a new client over the same browser and transport.
        auto makeClient = [=] { return std::make_shared<IdentityProviderClient>(settings, browser, transport); };
        // One refresh manager is shared by the network manager and the authentication manager, so
        // both work with the same refresh state.
        auto refresh = std::make_shared<TokenRefreshManager>(keychain, makeClient);
        DependencyContainer *c = container.get();
        // These registrations put the real network, user service and authentication store in place
        // of what init() set up. They have to come before the authentication manager and the
        // services that resolve them.
        c->registerSingleton<NetworkManager>(std::make_shared<NetworkManagerImpl>(transport, keychain, refresh));
        c->registerFactory<UserNetworkService>(
            [c, makeClient] { return std::make_shared<UserNetworkServiceImpl>(*c, makeClient); });
        c->registerSingleton<AuthenticationStore>(std::make_shared<PersistenceAuthenticationStore>(store));
        AuthenticationManagerImpl auth(*c, refresh);

        // A new user is signed in but has not accepted the terms, so the login stops at this
        // state. Only accepting them and validating again leads to loggedIn.
        QCOMPARE(awaitTask(auth.login()).state, AuthState::Case::acceptTerms);
        QCOMPARE(browser->opened.size(), 1);
        QVERIFY(awaitTask(profiles().acceptTerms()).model.acceptedTerms);
        QCOMPARE(awaitTask(auth.validateSession()).state, AuthState::Case::loggedIn);

        auto service = suggestions();
        const Suggestion answer = awaitTask(
            service.analyzeText("teh cat sat", SeedIds::suggestionGroup, SeedIds::team, "FIX_GRAMMAR", "Mousepad"));
        QCOMPARE(answer.model.suggestedText, dev::DevServer::rewrite("FIX_GRAMMAR", "teh cat sat"));
        // The analysis itself stored nothing. The text can only be found below because the backend
        // kept it and this call loads it.
        awaitTask(service.loadSuggestions(0, 20));
        const auto history = awaitTask(store->fetchAll<Suggestion>());
        QVERIFY(std::any_of(history.begin(), history.end(),
                            [](const Suggestion &h) { return h.model.originalText == QStringLiteral("teh cat sat"); }));

        const SuggestionType first = awaitTask(service.getSuggestionTypes(true)).first();
        QVERIFY(!awaitTask(service.toggleSuggestionType(first, false)).model.isEnabled);
        const auto enabled = awaitTask(service.getSuggestionTypes(true));
        // The list asks for enabled types only, so the type that was just switched off must be
        // missing from it.
        QVERIFY(std::none_of(enabled.begin(), enabled.end(),
                             [&](const SuggestionType &t) { return t.model.uuid == first.model.uuid; }));

        awaitTask(auth.logout());
        // Polls instead of comparing once, since the call to the server may arrive after the
        // logout task has ended.
        QTRY_COMPARE(server->logoutCalls(), 1);
        QCOMPARE(storedRecords(*store), 0);
        // The logout deletes the encryption key as well as the credentials, which is why init()
        // generates a new key for each case.
        QVERIFY(keychainEmpty(*keychain));
        QCOMPARE(awaitTask(auth.validateSession()).state, AuthState::Case::loggedOut);
    }
};

int main(int argc, char **argv)
{
    // Installed before the test object is built, because that object creates its keychain manager
    // as a member. Secrets stay in memory and the desktop's keychain is not touched.
    KeychainStore::installSharedBackend(std::make_shared<MemorySecretBackend>());
    QCoreApplication app(argc, argv);
    DomainTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_domain.moc"
