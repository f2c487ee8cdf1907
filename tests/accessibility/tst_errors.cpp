#include "accessibility/AccessibilityError.h"

#include <QTest>

using namespace qw;

class ErrorsTest : public QObject {
    Q_OBJECT
private slots:
    void texts_data();
    void texts();
    void identity();
};

void ErrorsTest::texts_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("description");
    QTest::addColumn<bool>("hasSuggestion");
    QTest::newRow("failedToGetFrame") << 0 << "Failed to get element frame" << false;
    QTest::newRow("failedToGetApplicationInfo") << 1 << "Failed to get application information" << false;
    QTest::newRow("failedToInjectText") << 2 << "Failed to inject text into element" << false;
    QTest::newRow("failedToGetFocusedElement") << 3 << "Failed to get focused element" << false;
    QTest::newRow("invalidUIElement") << 4 << "UI element is invalid or no longer exists" << true;
    QTest::newRow("permissionsNotGranted") << 5 << "Accessibility permissions are not granted" << true;
    QTest::newRow("timeout") << 6 << "Operation timed out" << true;
    QTest::newRow("textNotSupported") << 7 << "Element does not support text operations" << false;
    QTest::newRow("failedToGetSelectionRange") << 8 << "Failed to get text selection range" << false;
    QTest::newRow("processNotTrusted") << 9 << "Process is not trusted for accessibility" << true;
}

void ErrorsTest::texts()
{
    QFETCH(int, code);
    QFETCH(QString, description);
    QFETCH(bool, hasSuggestion);
    const AccessibilityError e(static_cast<AccessibilityError::Code>(code));
    QCOMPARE(e.errorDescription(), description);
    QCOMPARE(e.description(), description); // what a catcher shows
    QCOMPARE(QString::fromUtf8(e.what()), description);
    QCOMPARE(e.recoverySuggestion().has_value(), hasSuggestion);
    if (hasSuggestion)
        QVERIFY(!e.recoverySuggestion()->isEmpty());
}

void ErrorsTest::identity()
{
    const AccessibilityError notGranted(AccessibilityError::permissionsNotGranted);
    const AccessibilityError notTrusted(AccessibilityError::processNotTrusted);
    QVERIFY(notGranted.errorDescription() != notTrusted.errorDescription());
    QCOMPARE(notGranted.recoverySuggestion(), notTrusted.recoverySuggestion());
    QVERIFY(notGranted.recoverySuggestion()->contains(QLatin1String("accessibility settings")));

    const AccessibilityError t1(AccessibilityError::timeout), t2(AccessibilityError::timeout);
    QVERIFY(t1 == t2);
    QCOMPARE(qHash(t1), qHash(t2));
    QCOMPARE(qHash(t1), qHash(quintptr(6)));
    QVERIFY(!(t1 == AccessibilityError(AccessibilityError::failedToInjectText)));
}

QTEST_GUILESS_MAIN(ErrorsTest)
#include "tst_errors.moc"
