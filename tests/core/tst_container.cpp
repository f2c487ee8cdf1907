/*
 * Checks how a dependency container registers and resolves services, and how the Inject wrappers
 * read from it. Each test builds its own container, so registrations never leak between tests, and
 * small stub services return numbers that reveal which registration answered. Failure paths are
 * checked through captured log lines, a thrown error and, for a missing injected dependency, the
 * exit of a child process. The program plays both roles: main() either runs the tests or the
 * scenario in which the child must die.
 */
#include "core/DependencyContainer.h"
#include "support/ChildProcess.h"
#include "support/LogCapture.h"

#include <QTest>
#include <atomic>
#include <thread>

using namespace qw;

namespace {
struct Service {
    virtual ~Service() = default;
    virtual int value() const = 0;
};
struct ServiceA : Service {
    int v;
    explicit ServiceA(int x = 1) : v(x) {}
    int value() const override { return v; }
};
struct Other {
    virtual ~Other() = default;
};
struct OtherImpl : Other {};
// No test registers this type, so resolving it takes the failure path.
struct Missing {
    virtual ~Missing() = default;
};
} // namespace

class ContainerTest : public QObject {
    Q_OBJECT
private slots:
    void singletonIsShared();
    void factoryMakesFreshInstances();
    void singletonBeatsFactory();
    void reRegisterReplaces();
    void missingIsAbsentAndLogged();
    void resolveOrThrowNamesType();
    void factoryMayResolveInside();
    void injectResolvesEveryRead();
    void injectStopsProgramWhenMissing();
    void optionalInjectYieldsAbsent();
    void concurrentResolve();
};

void ContainerTest::singletonIsShared()
{
    DependencyContainer c;
    c.registerSingleton<Service>(std::make_shared<ServiceA>());
    QCOMPARE(c.resolve<Service>().get(), c.resolve<Service>().get());
}

void ContainerTest::factoryMakesFreshInstances()
{
    DependencyContainer c;
    c.registerFactory<Service>([] { return std::make_shared<ServiceA>(); });
    // Both pointers are held at once, so the second object cannot reuse the first one's address
    // and compare equal by accident.
    auto a = c.resolve<Service>(), b = c.resolve<Service>();
    QVERIFY(a && b);
    QVERIFY(a.get() != b.get());
}

void ContainerTest::singletonBeatsFactory()
{
    DependencyContainer c;
    c.registerSingleton<Service>(std::make_shared<ServiceA>(7));
    // The factory comes second, so getting 7 rather than 8 shows that a later factory does not
    // displace the singleton.
    c.registerFactory<Service>([] { return std::make_shared<ServiceA>(8); });
    QCOMPARE(c.resolve<Service>()->value(), 7);
}

void ContainerTest::reRegisterReplaces()
{
    // The capture has to exist before the registrations, because their log lines are counted
    // below.
    test::LogCapture logs;
    DependencyContainer c;
    c.registerFactory<Service>([] { return std::make_shared<ServiceA>(1); });
    c.registerFactory<Service>([] { return std::make_shared<ServiceA>(2); });
    QCOMPARE(c.resolve<Service>()->value(), 2);
    QCOMPARE(logs.linesOf("DependencyContainer").filter("Registered dependency: ").size(), 2);
}

void ContainerTest::missingIsAbsentAndLogged()
{
    test::LogCapture logs;
    DependencyContainer c;
    QVERIFY(!c.resolve<Missing>());
    const QStringList lines = logs.linesOf("DependencyContainer");
    // Exactly one line also means that building the container logs nothing under this category.
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines.first().startsWith("Failed to resolve dependency: "));
    QVERIFY(lines.first().contains("Missing"));
}

void ContainerTest::resolveOrThrowNamesType()
{
    DependencyContainer c;
    try {
        c.resolveOrThrow<Missing>();
        QFAIL("expected DependencyError");
    } catch (const DependencyError &e) {
        QVERIFY(e.description().startsWith("Dependency not registered: "));
        QVERIFY(e.description().contains("Missing"));
    }
}

void ContainerTest::factoryMayResolveInside()
{
    DependencyContainer c;
    c.registerSingleton<Other>(std::make_shared<OtherImpl>());
    // The factory calls back into the container while resolve() is running; a non-recursive lock
    // held across that call would hang here. The value is 5 if the inner lookup succeeds and 0 if
    // not.
    c.registerFactory<Service>([&c] { return std::make_shared<ServiceA>(c.resolve<Other>() ? 5 : 0); });
    QCOMPARE(c.resolve<Service>()->value(), 5);
}

void ContainerTest::injectResolvesEveryRead()
{
    DependencyContainer c;
    int made = 0;
    c.registerFactory<Service>([&made] { return std::make_shared<ServiceA>(++made); });
    // The counter shows when the factory runs: two reads through Inject give 1 and 2, the first
    // lazy read gives 3, and the second lazy read still gives 3 because the instance is kept.
    Inject<Service> inject(c);
    QCOMPARE(inject->value(), 1);
    QCOMPARE(inject->value(), 2);
    LazyInject<Service> lazy(c);
    QCOMPARE(lazy->value(), 3);
    QCOMPARE(lazy->value(), 3);
}

void ContainerTest::injectStopsProgramWhenMissing()
{
    const auto result =
        test::runChild(QStringLiteral("inject-missing"), {QStringLiteral("QT_LOGGING_RULES=*.debug=true")});
    // A crash and a nonzero exit both count as stopping; the child returns 0 only if get() came
    // back.
    QVERIFY2(result.crashed || result.exitCode != 0, qPrintable(result.output));
    QVERIFY2(result.output.contains("Application configuration error. Please reinstall the application."),
             qPrintable(result.output));
    QVERIFY(result.output.contains("Failed to resolve dependency: "));
}

void ContainerTest::optionalInjectYieldsAbsent()
{
    DependencyContainer c;
    OptionalInject<Missing> optional(c);
    QVERIFY(!optional.get());
}

void ContainerTest::concurrentResolve()
{
    DependencyContainer c;
    std::atomic<int> made{0};
    c.registerFactory<Service>([&made] {
        ++made;
        return std::make_shared<ServiceA>();
    });
    std::vector<std::thread> threads;
    threads.reserve(8);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&c] {
            for (int i = 0; i < 500; ++i)
                QVERIFY(c.resolve<Service>());
        });
    for (auto &th : threads)
        th.join();
    // 8 threads times 500 resolves is 4000 factory runs, so a lost or cached call would change the
    // total.
    QCOMPARE(made.load(), 4000);
}

int main(int argc, char **argv)
{
    // This test must come before qExec, or the child would run the whole suite instead of the
    // scenario.
    if (test::childScenario() == QLatin1String("inject-missing")) {
        QCoreApplication app(argc, argv);
        DependencyContainer c;
        Inject<Missing> inject(c);
        inject.get();
        return 0; // not reached
    }
    QCoreApplication app(argc, argv);
    ContainerTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_container.moc"
