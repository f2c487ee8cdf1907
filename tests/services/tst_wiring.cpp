// The default wiring of a fresh container.
#include "services/DefaultRegistrations.h"
#include "services/ServiceEnvironment.h"
#include "backend/AuthenticationManager.h"
#include "backend/UserNetworkService.h"
#include "backend/api/NetworkServices.h"
#include "core/Keychain.h"
#include "support/MemorySecretBackend.h"
#include "store/PersistenceManagerImpl.h"
#include "support/LogCapture.h"

#include <QTemporaryDir>
#include <QTest>

using namespace qw;

// Checks what registerDefaults puts into a container: which types and in which order, which of
// them are shared, and how the environment values hand out defaults and overrides.
class WiringTest : public QObject {
    Q_OBJECT
private slots:
    void registrationsInTableOrder()
    {
        // Must come before the container, since the registrations are logged while it is being
        // built.
        test::LogCapture log;
        DependencyContainer container(registerDefaults);
        // The comparison is exact. A registration that is added, moved or changed between
        // singleton and factory has to be changed here too.
        const QStringList expected{
            "Registered singleton: qw::PersistenceManager",
            "Registered singleton: qw::KeychainManager",
            "Registered singleton: qw::NetworkManager",
            "Registered dependency: qw::SuggestionNetworkService",
            "Registered dependency: qw::ProfileNetworkService",
            "Registered dependency: qw::UserNetworkService",
            "Registered dependency: qw::OrganisationNetworkService",
            "Registered dependency: qw::SubscriptionNetworkService",
            "Registered dependency: qw::TeamNetworkService",
            "Registered dependency: qw::UserDomainService",
            "Registered dependency: qw::ProfileDomainService",
            "Registered dependency: qw::OrganisationDomainService",
            "Registered dependency: qw::SubscriptionDomainService",
            "Registered dependency: qw::TeamDomainService",
            "Registered dependency: qw::UserPreferencesDomainService",
            "Registered dependency: qw::SuggestionDomainService",
            "Registered dependency: qw::TenantNetworkService",
            "Registered dependency: qw::AuthenticationStore",
        };
        QCOMPARE(log.linesOf("DependencyContainer"), expected);
    }

    void singletonsSharedFactoriesFresh()
    {
        DependencyContainer container(registerDefaults);
        // The cast gives both sides the same pointer type, as QCOMPARE needs. The registered store
        // must be the process-wide one, not a second instance.
        QCOMPARE(container.resolve<PersistenceManager>().get(),
                 static_cast<PersistenceManager *>(&PersistenceManagerImpl::shared()));
        QCOMPARE(container.resolve<NetworkManager>(), container.resolve<NetworkManager>());
        QCOMPARE(container.resolve<KeychainManager>(), container.resolve<KeychainManager>());
        // Both temporaries live until the end of the expression, so the two addresses differ only
        // if two objects were really made.
        QVERIFY(container.resolve<SuggestionDomainService>() != container.resolve<SuggestionDomainService>());
        QVERIFY(container.resolve<TeamDomainService>() != nullptr);
        QVERIFY(container.resolve<TenantNetworkService>() != nullptr);
        QVERIFY(container.resolve<UserNetworkService>() != nullptr);
        QVERIFY(container.resolve<AuthenticationStore>() != nullptr);
        // Not registered: reached through its environment value only.
        QVERIFY(container.resolve<TenantDomainService>() == nullptr);
    }

    void environmentSharesOneDefaultPerKey()
    {
        ServiceEnvironmentValues a, b;
        // Two separate sets of values yield the same object, so the default belongs to the key and
        // not to the set.
        QCOMPARE(a.suggestionDomainService(), b.suggestionDomainService());
        QCOMPARE(a.tenantDomainService(), b.tenantDomainService());
        auto own = std::make_shared<ProfileDomainServiceImpl>();
        a.setProfileDomainService(own);
        QCOMPARE(a.profileDomainService(), own);
        // An override stays in the set it was made on: b still answers with the key's default
        // after a was changed.
        QCOMPARE(b.profileDomainService(), ProfileDomainServiceKey::defaultValue());
    }
};

int main(int argc, char **argv)
{
    QTemporaryDir data;
    // Set before anything asks for the shared store, so its file is placed in the temporary folder
    // and not among the user's own data.
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    KeychainStore::installSharedBackend(std::make_shared<MemorySecretBackend>());
    // The environment values get no container handed to them, so the default registrar has to be
    // in place before the first test uses them.
    DependencyContainer::setDefaultRegistrar(registerDefaults);
    QCoreApplication app(argc, argv);
    WiringTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_wiring.moc"
