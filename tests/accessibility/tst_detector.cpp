#include "accessibility/AXElementRegistry.h"
#include "accessibility/TextFieldDetector.h"
#include "platform/fake/FakePlatform.h"

#include <QTest>

using namespace qw;
using Node = FakeAXBackend::NodePtr;

namespace {
constexpr double none = -1; // marks an absent rectangle in the tables
QRectF rectOrNone(const QList<double> &v) { return v.size() == 4 ? QRectF(v[0], v[1], v[2], v[3]) : QRectF(); }
} // namespace

// Screen 1000 high; rectangles in the tables are in accessibility coordinates (top-left, y down).
Q_DECLARE_METATYPE(qw::AXError)

class DetectorTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void frameFallbacks_data();
    void frameFallbacks();
    void unansweredBounds_data();
    void unansweredBounds();
    void detectsSelection();
    void applicationLookup();
    void pidFailureStopsFirst();
    void noSelection_data();
    void noSelection();
    void noPrimaryScreen();
    void wholeCharactersOnly_data();
    void wholeCharactersOnly();
    void editableFieldsOnly_data();
    void editableFieldsOnly();
    void lockedRegistry();
    void elementInfoEquality();

private:
    std::unique_ptr<FakePlatform> fakes;
    AXElementRegistry registry;
    Node app, window, parent, field;
    TextFieldDetector detector() { return TextFieldDetector(fakes->workspace.get(), fakes->screens.get(), &registry); }
    AXElement ref(const Node &n) { return fakes->ax->reference(n); }
};

void DetectorTest::init()
{
    fakes = std::make_unique<FakePlatform>();
    fakes->install(nullptr);
    registry = AXElementRegistry();
    fakes->workspace->apps = {{42, QStringLiteral("Mousepad"), QStringLiteral("org.xfce.mousepad")}};
    fakes->workspace->activeIndex = 0;
    app = fakes->ax->addApplication(42, QStringLiteral("mousepad"));
    window = app->add(QStringLiteral("window"), ax::RoleWindow);
    parent = window->add(QStringLiteral("parent"), ax::RoleGroup);
    field = parent->add(QStringLiteral("field"), ax::RoleTextArea);
    field->text(QStringLiteral("one two three"), {4, 3});
}

void DetectorTest::frameFallbacks_data()
{
    QTest::addColumn<QList<double>>("windowRect");    // empty: no window at all
    QTest::addColumn<QList<double>>("selectionRect"); // empty: bounds for the range fail
    QTest::addColumn<QList<double>>("fieldRect");
    QTest::addColumn<QList<double>>("parentRect");
    QTest::addColumn<QList<double>>("grandparentRect"); // the window's own rectangle when a window exists
    QTest::addColumn<QRectF>("expected");

    QTest::newRow("selection, no window") << QList<double>{} << QList<double>{100, 200, 50, 20} << QList<double>{}
                                          << QList<double>{} << QList<double>{} << QRectF(96, 804, 58, 28);
    QTest::newRow("selection clipped to the window")
        << QList<double>{0, 0, 120, 1000} << QList<double>{100, 200, 50, 20} << QList<double>{} << QList<double>{}
        << QList<double>{} << QRectF(96, 804, 28, 28);
    QTest::newRow("selection outside the window is kept")
        << QList<double>{500, 500, 100, 100} << QList<double>{100, 200, 50, 20} << QList<double>{} << QList<double>{}
        << QList<double>{} << QRectF(96, 804, 58, 28);
    QTest::newRow("no bounds: field clipped to the window")
        << QList<double>{0, 0, 200, 500} << QList<double>{} << QList<double>{10, 10, 300, 40} << QList<double>{}
        << QList<double>{} << QRectF(6, 994, 198, 48);
    QTest::newRow("no bounds: field outside the window unclipped")
        << QList<double>{500, 500, 100, 100} << QList<double>{} << QList<double>{10, 10, 300, 40} << QList<double>{}
        << QList<double>{} << QRectF(6, 994, 308, 48);
    QTest::newRow("empty bounds: field") << QList<double>{} << QList<double>{100, 200, 0, 20}
                                         << QList<double>{10, 10, 300, 40} << QList<double>{} << QList<double>{}
                                         << QRectF(6, 994, 308, 48);
    QTest::newRow("field 0x0: first ancestor larger than 10x10")
        << QList<double>{} << QList<double>{} << QList<double>{10, 10, 0, 0} << QList<double>{5, 5, 11, 11}
        << QList<double>{} << QRectF(1, 999, 19, 19);
    QTest::newRow("ancestor exactly 10 wide is passed over")
        << QList<double>{0, 0, 400, 300} << QList<double>{} << QList<double>{10, 10, 0, 0}
        << QList<double>{5, 5, 10, 40} << QList<double>{} << QRectF(-4, 1004, 408, 308);
}

void DetectorTest::frameFallbacks()
{
    QFETCH(QList<double>, windowRect);
    QFETCH(QList<double>, selectionRect);
    QFETCH(QList<double>, fieldRect);
    QFETCH(QList<double>, parentRect);
    QFETCH(QRectF, expected);
    if (windowRect.isEmpty())
        window->set(ax::Role, ax::RoleGroup); // no window anywhere above the field
    else
        window->frame(rectOrNone(windowRect));
    if (!selectionRect.isEmpty())
        field->selectionBounds(rectOrNone(selectionRect));
    if (!fieldRect.isEmpty())
        field->frame(rectOrNone(fieldRect));
    if (!parentRect.isEmpty())
        parent->frame(rectOrNone(parentRect));
    QCOMPARE(detector().calculateFrame(ref(field)), expected);
    Q_UNUSED(none);
}

void DetectorTest::unansweredBounds_data()
{
    QTest::addColumn<AXError>("answer");  // to the selection's bounds
    QTest::addColumn<bool>("fieldFrame"); // the field's frame stands for it; else no frame now
    QTest::newRow("no value: the field's frame") << AXError::noValue << true;
    QTest::newRow("unsupported: the field's frame") << AXError::attributeUnsupported << true;
    QTest::newRow("cannot complete yet: no frame") << AXError::cannotComplete << false;
}

// A toolkit that cannot tell the selection's place yet (a browser fetching its bounds) gives no
// frame, where one that has none for it gives the field's.
void DetectorTest::unansweredBounds()
{
    QFETCH(AXError, answer);
    QFETCH(bool, fieldFrame);
    window->set(ax::Role, ax::RoleGroup);
    field->frame(QRectF(10, 10, 300, 40));
    field->failRead(ax::BoundsForRange, answer);
    if (fieldFrame) {
        QCOMPARE(detector().calculateFrame(ref(field)), QRectF(6, 994, 308, 48));
        return;
    }
    try {
        detector().detect(ref(field));
        QFAIL("a frame was given");
    } catch (const AccessibilityError &err) {
        QCOMPARE(err.code(), AccessibilityError::failedToGetFrame);
    }
}

void DetectorTest::detectsSelection()
{
    field->selectionBounds(QRectF(100, 200, 50, 20));
    const AXElement e = ref(field);
    const ElementInfo info = detector().detect(e);
    QCOMPARE(info.text, QStringLiteral("two"));
    QCOMPARE(info.applicationName, QStringLiteral("Mousepad"));
    QCOMPARE(info.applicationId, QStringLiteral("org.xfce.mousepad"));
    QVERIFY(info.isSelectedText);
    QCOMPARE(info.elementIdentifier, AXElementID::of(e));
    QCOMPARE(registry.currentElementId(), AXElementID::of(e));
}

void DetectorTest::applicationLookup()
{
    field->selectionBounds(QRectF(100, 200, 50, 20));
    fakes->workspace->apps = {{7, QStringLiteral("Other"), QStringLiteral("x.other")}};
    ElementInfo info = detector().detect(ref(field));
    QCOMPARE(info.applicationName, QStringLiteral("Unknown"));
    QCOMPARE(info.applicationId, QStringLiteral("unknown"));
    fakes->workspace->apps = {{42, QString(), QString()}};
    info = detector().detect(ref(field));
    QCOMPARE(info.applicationName, QStringLiteral("Unknown"));
    QCOMPARE(info.applicationId, QStringLiteral("unknown"));
}

void DetectorTest::pidFailureStopsFirst()
{
    field->failPid();
    fakes->ax->calls.clear();
    try {
        detector().detect(ref(field));
        QFAIL("no error");
    } catch (const AccessibilityError &e) {
        QCOMPARE(e.code(), AccessibilityError::failedToGetApplicationInfo);
    }
    QCOMPARE(fakes->ax->calls, QStringList{QStringLiteral("pid field")});
    QVERIFY(!registry.currentElementId());
}

void DetectorTest::noSelection_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<qint64>("length");
    QTest::addColumn<bool>("editable");
    QTest::newRow("length 0, editable") << ax::RoleTextArea << 0LL << true;
    QTest::newRow("length 0, not editable") << ax::RoleStaticText << 0LL << false;
    QTest::newRow("password field with a selection") << ax::RoleSecureTextField << 3LL << true;
    QTest::newRow("terminal with a selection") << ax::RoleTerminal << 3LL << true;
}

void DetectorTest::noSelection()
{
    QFETCH(QString, role);
    QFETCH(qint64, length);
    QFETCH(bool, editable);
    field->set(ax::Role, role).set(ax::Editable, editable).text(QStringLiteral("one two"), {4, length});
    field->selectionBounds(QRectF(100, 200, 50, 20));
    try {
        detector().detect(ref(field));
        QFAIL("no error");
    } catch (const TextFieldDetectorError &e) {
        QCOMPARE(e.code(), TextFieldDetectorError::nonSelectedError);
    }
    QVERIFY(!registry.currentElementId());
}

void DetectorTest::noPrimaryScreen()
{
    field->selectionBounds(QRectF(100, 200, 50, 20));
    fakes->screens->screenFrames = {QRectF(10, 0, 800, 600)};
    const AXElement e = ref(field);
    try {
        detector().detect(e);
        QFAIL("no error");
    } catch (const AccessibilityError &err) {
        QCOMPARE(err.code(), AccessibilityError::failedToGetFrame);
    }
    QCOMPARE(registry.currentElementId(), AXElementID::of(e)); // updated before the frame

    fakes->screens->screenFrames = {QRectF(0, 0, 1000, 1000)};
    window->set(ax::Role, ax::RoleGroup);
    field->boundsForRange = nullptr;
    QVERIFY_THROWS_EXCEPTION(AccessibilityError, detector().calculateFrame(ref(field)));
}

// A selection whose end lies inside a user-perceived character is not offered; whole ones are.
void DetectorTest::wholeCharactersOnly_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("location"); // UTF-16 units
    QTest::addColumn<qint64>("length");
    QTest::addColumn<bool>("offered");
    const QString thumb = QStringLiteral("Hi \U0001F44D\U0001F3FD ok"); // 👍🏽: two code points, four units
    QTest::newRow("emoji with its skin tone") << thumb << 3LL << 4LL << true;
    QTest::newRow("emoji without its skin tone") << thumb << 3LL << 2LL << false;
    QTest::newRow("the skin tone alone") << thumb << 5LL << 2LL << false;
    QTest::newRow("words up to the emoji's half") << thumb << 0LL << 5LL << false;
    QTest::newRow("words and the whole emoji") << thumb << 0LL << 7LL << true;
    const QString flag = QStringLiteral("\U0001F1E9\U0001F1EA ok");
    QTest::newRow("whole flag") << flag << 0LL << 4LL << true;
    QTest::newRow("half a flag") << flag << 0LL << 2LL << false;
    QTest::newRow("second half of a flag") << flag << 2LL << 5LL << false;
    const QString decomposed = QStringLiteral("cafe\u0301 ok");
    QTest::newRow("e without its accent") << decomposed << 0LL << 4LL << false;
    QTest::newRow("the accent alone") << decomposed << 4LL << 1LL << false;
    QTest::newRow("e with its accent") << decomposed << 0LL << 5LL << true;
    QTest::newRow("after the accent") << decomposed << 5LL << 3LL << true;
    QTest::newRow("precomposed") << QStringLiteral("caf\u00e9 ok") << 0LL << 4LL << true;
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467 x");
    QTest::newRow("joined family cut after the first") << family << 0LL << 3LL << false;
    QTest::newRow("joined family whole") << family << 0LL << 8LL << true;
    QTest::newRow("half a surrogate pair") << QStringLiteral("a\U0001F600b") << 1LL << 1LL << false;
    QTest::newRow("emoji at the end of the text") << QStringLiteral("ok \U0001F44D\U0001F3FD") << 3LL << 4LL << true;
    QTest::newRow("line break and a word") << QStringLiteral("one\r\ntwo") << 3LL << 5LL << true;
    QTest::newRow("inside a line break pair") << QStringLiteral("one\r\ntwo") << 4LL << 4LL << false;
}

void DetectorTest::wholeCharactersOnly()
{
    QFETCH(QString, text);
    QFETCH(qint64, location);
    QFETCH(qint64, length);
    QFETCH(bool, offered);
    field->text(text, {location, length});
    field->selectionBounds(QRectF(100, 200, 50, 20));
    try {
        const ElementInfo info = detector().detect(ref(field));
        QVERIFY2(offered, qPrintable(info.text));
        QCOMPARE(info.text, text.mid(location, length));
    } catch (const TextFieldDetectorError &e) {
        QVERIFY2(!offered, qPrintable(e.description()));
        QCOMPARE(e.code(), TextFieldDetectorError::splitCharacterSelection);
        QVERIFY(!registry.currentElementId());
    }
}

// Only a field the user can type into is offered: a role alone does not make a read-only view
// writable.
void DetectorTest::editableFieldsOnly_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("editable"); // "true", "false" or "" (not told)
    QTest::addColumn<bool>("editableAncestor");
    QTest::addColumn<bool>("offered");
    QTest::newRow("read-only text view") << ax::RoleTextArea << "false" << false << false;
    QTest::newRow("read-only line") << ax::RoleTextField << "false" << false << false;
    QTest::newRow("web paragraph") << ax::RoleGroup << "false" << false << false;
    QTest::newRow("editable text view") << ax::RoleTextArea << "true" << false << true;
    QTest::newRow("editable paragraph") << ax::RoleGroup << "true" << false << true;
    QTest::newRow("inside an editable block") << ax::RoleGroup << "false" << true << true;
    QTest::newRow("not told") << ax::RoleTextArea << "" << false << true;
}

void DetectorTest::editableFieldsOnly()
{
    QFETCH(QString, role);
    QFETCH(QString, editable);
    QFETCH(bool, editableAncestor);
    QFETCH(bool, offered);
    field->set(ax::Role, role).text(QStringLiteral("one \uFFFC two"), {0, 5});
    if (!editable.isEmpty())
        field->set(ax::Editable, editable == QLatin1String("true"));
    if (editableAncestor)
        field->link(ax::EditableAncestor, parent);
    field->selectionBounds(QRectF(100, 200, 50, 20));
    try {
        detector().detect(ref(field));
        QVERIFY(offered);
    } catch (const TextFieldDetectorError &e) {
        QVERIFY2(!offered, qPrintable(e.description()));
        QCOMPARE(e.code(), TextFieldDetectorError::notEditableElement);
        QVERIFY(!registry.currentElementId());
    }
}

void DetectorTest::lockedRegistry()
{
    field->selectionBounds(QRectF(100, 200, 50, 20));
    const AXElement first = ref(field);
    detector().detect(first);
    registry.lock();
    const ElementInfo later = detector().detect(ref(field));
    QCOMPARE(later.elementIdentifier, AXElementID::of(first));
    registry.unlock();
}

void DetectorTest::elementInfoEquality()
{
    const ElementInfo a{QStringLiteral("t"),
                        QStringLiteral("A"),
                        QStringLiteral("a.b"),
                        QRectF(1, 2, 3, 4),
                        AXElementID{1},
                        true,
                        0,
                        {},
                        std::nullopt};
    ElementInfo b = a;
    QVERIFY(a == b);
    QCOMPARE(qHash(a), qHash(b));
    b.elementIdentifier = AXElementID{2};
    QVERIFY(!(a == b));
    b.elementIdentifier.reset();
    QVERIFY(!(a == b));
    QVERIFY(a.withFrame(QRectF(0, 0, 1, 1)) != a);
    QCOMPARE(a.withText(QStringLiteral("u")).text, QStringLiteral("u"));
    QCOMPARE(a.withText(QStringLiteral("u")).frame, a.frame);
    QVERIFY(ApplicationInfo::empty() == (ApplicationInfo{QString(), std::nullopt}));
    QVERIFY(!(ApplicationInfo::empty() == (ApplicationInfo{QString(), QString()})));
}

QTEST_GUILESS_MAIN(DetectorTest)
#include "tst_detector.moc"
