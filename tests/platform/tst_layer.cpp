/*
 * Checks three separate helpers without a window system: the conversion between accessibility and
 * Qt coordinates, the fake accessibility tree, and the table from WM_CLASS to application id. The
 * conversions and the table are plain functions run over data rows. The fake tree is built node by
 * node and then used through the same ax calls that take any element reference, with failures set
 * on single attributes, so that its own behaviour is pinned down.
 */
#include "platform/Coordinates.h"
#include "platform/fake/FakeAXBackend.h"
#include "platform/workspace/X11Workspace.h"

#include <QTest>

using namespace qw;

class LayerTest : public QObject {
    Q_OBJECT
private slots:
    void coordinates_data();
    void coordinates();
    void primaryScreen();
    void fakeTreeReadsAndFailures();
    void fakeTreeWrites();
    void appIds_data();
    void appIds();
};

void LayerTest::coordinates_data()
{
    QTest::addColumn<QRectF>("accessibility");
    QTest::addColumn<double>("height");
    QTest::addColumn<QRectF>("screen");
    // The y axis turns over and the origin moves to the other horizontal edge: 1000 - 200 - 20 =
    // 780, while x and the size stay.
    QTest::newRow("selection") << QRectF(100, 200, 50, 20) << 1000.0 << QRectF(100, 780, 50, 20);
    QTest::newRow("top-left corner") << QRectF(0, 0, 10, 10) << 768.0 << QRectF(0, 758, 10, 10);
    // 1000 - 1100 - 10 = -110: a place outside the primary screen is not clamped.
    QTest::newRow("below the primary screen") << QRectF(0, 1100, 10, 10) << 1000.0 << QRectF(0, -110, 10, 10);
    // Only the sign of the size is dropped and the origin is not moved: x stays 10, and y is 100 -
    // 10 - 4 = 86.
    QTest::newRow("negative size taken as its magnitude") << QRectF(10, 10, -5, -4) << 100.0 << QRectF(10, 86, 5, 4);
}

void LayerTest::coordinates()
{
    QFETCH(QRectF, accessibility);
    QFETCH(double, height);
    QFETCH(QRectF, screen);
    QCOMPARE(coords::flip(accessibility, height), screen);
    // The lost sign cannot be restored, so the way back is checked for positive sizes only.
    if (accessibility.width() < 0)
        return;
    QCOMPARE(coords::flip(screen, height), accessibility);
    // A frame whose origin is its top-left corner lands back on the same place in Qt geometry.
    const QRectF frame(screen.x(), screen.y() + screen.height(), screen.width(), screen.height());
    // For the first row the frame's y is 780 + 20 = 800, and 1000 - 800 gives the 200 it started
    // from.
    QCOMPARE(coords::windowGeometryForFrame(frame, height), accessibility.toRect());
}

void LayerTest::primaryScreen()
{
    // The screen at the origin (0, 0) counts, wherever it stands in the list. Without one there is
    // no height at all, as the next two checks show.
    QCOMPARE(coords::primaryScreenHeight({QRectF(1280, 0, 800, 600), QRectF(0, 0, 1280, 1024)}), 1024.0);
    QVERIFY(!coords::primaryScreenHeight({QRectF(1, 0, 800, 600)}));
    QVERIFY(!coords::primaryScreenHeight({}));
    QCOMPARE(coords::deviceToAccessibility(QRect(200, 100, 40, 20), 2.0), QRectF(100, 50, 20, 10));
}

void LayerTest::fakeTreeReadsAndFailures()
{
    FakeAXBackend ax;
    auto app = ax.addApplication(5, QStringLiteral("App"));
    auto win = app->add(QStringLiteral("win"), ax::RoleWindow);
    auto field = win->add(QStringLiteral("field"), ax::RoleTextField);
    // The failure belongs to this one attribute: the parent of the same field can still be read
    // below.
    field->failRead(ax::Value, AXError::noValue);
    app->link(ax::FocusedUIElement, field);

    const AXElement appRef = ax.createApplication(5);
    AXValue v;
    QCOMPARE(ax::copyAttribute(appRef, ax::FocusedUIElement, &v), AXError::success);
    // The dereference relies on the check above, since a failed QCOMPARE leaves the function.
    const AXElement focused = *valueAs<AXElement>(v);
    QCOMPARE(ax.nodeOf(focused), field);
    QCOMPARE(ax::copyAttribute(focused, ax::Value, &v), AXError::noValue);
    QCOMPARE(ax::copyAttribute(focused, ax::Parent, &v), AXError::success);
    QCOMPARE(ax.nodeOf(*valueAs<AXElement>(v)), win);
    QCOMPARE(ax::copyAttribute(focused, ax::Title, &v), AXError::attributeUnsupported);
    QVERIFY(!ax.createApplication(6));

    // Each query hands out a new reference unless references are stable.
    QVERIFY(ax.reference(field) != ax.reference(field));
    ax.stableReferences = true;
    QCOMPARE(ax.reference(field), ax.reference(field));

    qint64 pid = 0;
    QCOMPARE(ax::getPid(focused, &pid), AXError::success);
    QCOMPARE(pid, 5);
    // This also affects references handed out earlier: the one that just answered 5 now fails.
    field->failPid();
    QCOMPARE(ax::getPid(focused, &pid), AXError::invalidUIElement);
    QCOMPARE(ax::getPid(AXElement{}, &pid), AXError::illegalArgument);
    QVERIFY(ax.calls.contains(QStringLiteral("copy field AXValue")));
}

void LayerTest::fakeTreeWrites()
{
    FakeAXBackend ax;
    auto app = ax.addApplication(5, QStringLiteral("App"));
    auto field = app->add(QStringLiteral("field"), ax::RoleTextArea);
    field->text(QStringLiteral("say hello there"), {4, 5});
    const AXElement e = ax.reference(field);
    // The range {4, 5} covers "hello". Writing "hi" replaces it and leaves an empty selection
    // behind the new text, at 4 + 2 = 6.
    QCOMPARE(ax::setAttribute(e, ax::SelectedText, QStringLiteral("hi")), AXError::success);
    QCOMPARE(field->textValue(), QStringLiteral("say hi there"));
    AXValue v;
    ax::copyAttribute(e, ax::SelectedTextRange, &v);
    QCOMPARE(*valueAs<AXRange>(v), (AXRange{6, 0}));
    field->failWrite(ax::Value, AXError::attributeUnsupported);
    QCOMPARE(ax::setAttribute(e, ax::Value, QStringLiteral("x")), AXError::attributeUnsupported);
    QCOMPARE(field->textValue(), QStringLiteral("say hi there"));
    // A refused write is listed as well, although it left the text alone, and the read of the
    // range is not.
    QCOMPARE(ax.writes(),
             QStringList({QStringLiteral("set field AXSelectedText"), QStringLiteral("set field AXValue")}));
}

void LayerTest::appIds_data()
{
    QTest::addColumn<QString>("wmClass");
    QTest::addColumn<QString>("appId");
    // QtTest stores plain literals as QString, so they fit the QString columns.
    QTest::newRow("firefox") << "firefox"
                             << "org.mozilla.firefox";
    QTest::newRow("Chromium") << "Chromium"
                              << "org.chromium.Chromium";
    QTest::newRow("Google-chrome") << "Google-chrome"
                                   << "com.google.Chrome";
    // A class that is not in the table gives an empty id, not the class itself.
    QTest::newRow("unknown") << "Xterm"
                             << "";
}

void LayerTest::appIds()
{
    QFETCH(QString, wmClass);
    QFETCH(QString, appId);
    QCOMPARE(X11Workspace::appIdForWmClass(wmClass), appId);
}

QTEST_GUILESS_MAIN(LayerTest)
#include "tst_layer.moc"
