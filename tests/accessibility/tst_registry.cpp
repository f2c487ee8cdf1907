/*
 * Drives the element registry directly, checking which element ID it holds as current and which ID
 * an update hands back. The tests build a registry each, which starts unlocked with nothing
 * current, and take their elements from one fake application with three text fields, held by the
 * test object. The returned ID and the stored one are checked separately because under a lock they
 * can differ.
 */
#include "accessibility/AXElementRegistry.h"
#include "platform/fake/FakeAXBackend.h"
#include "support/LogCapture.h"

#include <QTest>

using namespace qw;

class RegistryTest : public QObject {
    Q_OBJECT
private slots:
    void unlockedUpdatesFollow();
    void lockKeepsCurrent_data();
    void lockKeepsCurrent();
    void locksDoNotNest();
    void isCurrentUsesReferenceIdentity();
    void clearAndLogs();

private:
    // Must stay declared ahead of the application and its fields: members are initialized in
    // declaration order, and their initializers call into it.
    FakeAXBackend ax;
    FakeAXBackend::NodePtr app = ax.addApplication(10, QStringLiteral("App"));
    FakeAXBackend::NodePtr a = app->add(QStringLiteral("a"), ax::RoleTextField);
    FakeAXBackend::NodePtr b = app->add(QStringLiteral("b"), ax::RoleTextField);
    FakeAXBackend::NodePtr c = app->add(QStringLiteral("c"), ax::RoleTextField);
};

void RegistryTest::unlockedUpdatesFollow()
{
    AXElementRegistry reg;
    const AXElement ra = ax.reference(a), rb = ax.reference(b);
    QCOMPARE(reg.update(ra), AXElementID::of(ra));
    QCOMPARE(reg.currentElementId(), AXElementID::of(ra));
    QCOMPARE(reg.update(rb), AXElementID::of(rb));
    QCOMPARE(reg.currentElementId(), AXElementID::of(rb));
}

void RegistryTest::lockKeepsCurrent_data()
{
    QTest::addColumn<bool>("currentBeforeLock");
    QTest::newRow("A current") << true;
    QTest::newRow("nothing current") << false;
}

void RegistryTest::lockKeepsCurrent()
{
    QFETCH(bool, currentBeforeLock);
    AXElementRegistry reg;
    const AXElement ra = ax.reference(a), rb = ax.reference(b), rc = ax.reference(c);
    if (currentBeforeLock)
        reg.update(ra);
    reg.lock();
    if (currentBeforeLock) {
        QCOMPARE(reg.update(rb), AXElementID::of(ra));
        QCOMPARE(reg.currentElementId(), AXElementID::of(ra));
    } else {
        // With no ID to preserve, a locked update returns the ID it was given but stores nothing.
        // The update with the third field confirms it: had B been kept, that call would return B.
        QCOMPARE(reg.update(rb), AXElementID::of(rb));
        QVERIFY(!reg.currentElementId());
        QCOMPARE(reg.update(rc), AXElementID::of(rc));
        QVERIFY(!reg.currentElementId());
    }
    reg.unlock();
    QCOMPARE(reg.update(rb), AXElementID::of(rb));
    QCOMPARE(reg.currentElementId(), AXElementID::of(rb));
}

void RegistryTest::locksDoNotNest()
{
    AXElementRegistry reg;
    reg.lock();
    reg.lock();
    reg.unlock();
    // The lock is a flag, not a count, so one unlock undoes both locks. This check is the telling
    // one: the update below would return B even under a lock, as nothing is current.
    QVERIFY(!reg.isLocked());
    const AXElement rb = ax.reference(b);
    QCOMPARE(reg.update(rb), AXElementID::of(rb));
}

void RegistryTest::isCurrentUsesReferenceIdentity()
{
    AXElementRegistry reg;
    const AXElement first = ax.reference(a);
    const AXElement second = ax.reference(a); // same element, another query
    QVERIFY(!reg.isCurrent(AXElementID::of(first)));
    reg.update(first);
    QVERIFY(reg.isCurrent(AXElementID::of(first)));
    // An ID stands for one reference, not for the field behind it, so an ID from a fresh query
    // does not match.
    QVERIFY(!reg.isCurrent(AXElementID::of(second)));
}

void RegistryTest::clearAndLogs()
{
    test::LogCapture log;
    AXElementRegistry reg;
    const AXElement ra = ax.reference(a);
    reg.update(ra);
    reg.lock();
    reg.update(ra);
    reg.clearCurrentElement(); // also while locked
    QVERIFY(!reg.currentElementId());
    reg.unlock();
    const QStringList lines = log.linesOf(QStringLiteral("AXElementRegistry"));
    // The whole list is compared in order, so an added, missing or reworded log line fails the
    // test.
    QCOMPARE(lines, QStringList({QStringLiteral("Updated current element ID: %1").arg(AXElementID::of(ra).pointerValue),
                                 QStringLiteral("Registry locked for user interaction"),
                                 QStringLiteral("Registry locked, preserving current element ID"),
                                 QStringLiteral("Cleared current element ID"), QStringLiteral("Registry unlocked")}));
}

QTEST_GUILESS_MAIN(RegistryTest)
#include "tst_registry.moc"
