// A Wayland session without a desktop: which application is in front (an X client, a native one
// the accessibility layer names, none), what is told when that changes or its window moves, and
// where a native client's window-relative extents are placed from.
#include "platform/Coordinates.h"
#include "platform/fake/FakePlatform.h"
#include "platform/workspace/WaylandWorkspace.h"
#include "support/FakeSleeper.h"
#include "support/Waits.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

using namespace qw;

Q_DECLARE_METATYPE(qw::ToolkitQuirks::NativeOrigin)

namespace {
using R = ToolkitQuirks::WindowRect;

constexpr qint64 xEditor = 42;  // an X client under XWayland
constexpr qint64 native = 77;   // a native Wayland client, on the accessibility bus only
constexpr qint64 shell = 5;     // the compositor
constexpr qint64 starting = 88; // an X client whose window the X side does not list yet

struct Session {
    std::shared_ptr<FakeWorkspace> x = std::make_shared<FakeWorkspace>();
    std::shared_ptr<FakeAXBackend> ax = std::make_shared<FakeAXBackend>();
    std::shared_ptr<FakeWindowOrigins> origins = std::make_shared<FakeWindowOrigins>();
    QList<qint64> described;
    std::unique_ptr<WaylandWorkspace> ws;

    Session()
    {
        x->apps = {{xEditor, QStringLiteral("Mousepad"), QStringLiteral("org.xfce.mousepad")}};
        origins->ownPid = shell;
        ws = std::make_unique<WaylandWorkspace>(x, ax, origins, [this](qint64 pid) {
            described.append(pid);
            return RunningApplication{pid, QStringLiteral("Text Editor"), QStringLiteral("org.gnome.TextEditor")};
        });
    }
    static WindowPlace place(qint64 pid, bool wayland)
    {
        return WindowPlace{pid, wayland, QRect(100, 80, 640, 480), QRect(120, 100, 600, 440)};
    }
};
} // namespace

class WaylandTest : public QObject {
    Q_OBJECT
private slots:
    void front_data();
    void front();
    void nativeFrontIsToldOnceAndFollowed();
    void nativeWindowPlace();
    void activateAndSelections();
    void nativeWindowOrigin_data();
    void nativeWindowOrigin();
};

void WaylandTest::front_data()
{
    QTest::addColumn<int>("xActive");                     // into the X side's list; -1: it names none
    QTest::addColumn<qint64>("activeFrame");              // whose top level the accessibility layer names ACTIVE
    QTest::addColumn<std::optional<WindowPlace>>("told"); // the compositor's account
    QTest::addColumn<qint64>("pid");                      // the front; 0: none
    QTest::addColumn<bool>("nativeClient");
    QTest::addColumn<QString>("name");
    const QString mousepad = QStringLiteral("Mousepad"), editor = QStringLiteral("Text Editor");
    const std::optional<WindowPlace> none;
    QTest::newRow("an X client active") << 0 << native << none << xEditor << false << mousepad;
    QTest::newRow("a native client active") << -1 << native << none << native << true << editor;
    QTest::newRow("a native client active, told by the compositor")
        << -1 << native << std::optional(Session::place(native, true)) << native << true << editor;
    QTest::newRow("an X client the X side does not name active yet")
        << -1 << xEditor << none << xEditor << false << mousepad;
    QTest::newRow("an X client not listed yet, told X11 by the compositor")
        << -1 << starting << std::optional(Session::place(starting, false)) << starting << false << editor;
    QTest::newRow("the compositor's own switcher") << -1 << shell << none << qint64(0) << false << QString();
    QTest::newRow("our own window") << -1 << QCoreApplication::applicationPid() << none << qint64(0) << false
                                    << QString();
    QTest::newRow("nothing active") << -1 << qint64(0) << none << qint64(0) << false << QString();
}

void WaylandTest::front()
{
    QFETCH(int, xActive);
    QFETCH(qint64, activeFrame);
    QFETCH(std::optional<WindowPlace>, told);
    QFETCH(qint64, pid);
    QFETCH(bool, nativeClient);
    QFETCH(QString, name);
    Session s;
    s.x->activeIndex = xActive;
    s.ax->activeApplication = activeFrame;
    s.origins->place = told;
    const std::optional<RunningApplication> front = s.ws->activeApplication();
    QCOMPARE(front.has_value(), pid != 0);
    if (!front)
        return;
    QCOMPARE(front->processIdentifier, pid);
    QCOMPARE(front->nativeClient, nativeClient);
    QCOMPARE(front->localizedName, name);
    QCOMPARE(s.ws->isNativeClient(pid), nativeClient);
    // Named by the same description every time it is asked.
    s.ws->activeApplication();
    QVERIFY(s.described.count(pid) <= 1);
}

// A native client coming in front is told once its activation event was heard, once the layer
// is out of its dispatch; a move of its window, as the compositor tells it, is a configure
// notice of it, and a move of another's is none.
void WaylandTest::nativeFrontIsToldOnceAndFollowed()
{
    Session s;
    s.x->activeIndex = 0;
    QSignalSpy activated(s.ws.get(), &Workspace::applicationActivated);
    QSignalSpy configured(s.ws.get(), &Workspace::activeWindowConfigured);
    QCOMPARE(s.ws->activeApplication()->processIdentifier, xEditor);

    s.x->activeIndex = -1;
    s.ax->activeApplication = native;
    s.ax->sendEvent(native, AXBackend::Notice::activation);
    s.ax->sendEvent(native, AXBackend::Notice::activation); // a burst: one look
    QCOMPARE(activated.count(), 0);                         // not inside the dispatch
    QTRY_COMPARE(activated.count(), 1);
    QCOMPARE(activated.at(0).at(0).value<RunningApplication>().processIdentifier, native);
    QVERIFY(activated.at(0).at(0).value<RunningApplication>().nativeClient);
    s.ax->sendEvent(native, AXBackend::Notice::focus); // not an activation
    s.ax->sendEvent(native, AXBackend::Notice::activation);
    test::drainEvents();
    QCOMPARE(activated.count(), 1); // the same front: nothing new

    s.origins->tell(Session::place(native, true));
    QCOMPARE(configured.count(), 1);
    QCOMPARE(configured.at(0).at(0).toLongLong(), native);
    s.origins->tell(Session::place(xEditor, false));
    QCOMPARE(configured.count(), 1);

    // The X editor comes back in front, then the native one again.
    s.x->activeIndex = 0;
    QCOMPARE(s.ws->activeApplication()->processIdentifier, xEditor);
    s.x->activeIndex = -1;
    s.ax->sendEvent(native, AXBackend::Notice::activation);
    QTRY_COMPARE(activated.count(), 2);
}

void WaylandTest::nativeWindowPlace()
{
    Session s;
    s.origins->place = Session::place(native, true);
    const NativeWindow told = s.ws->nativeWindowOf(native);
    QVERIFY(told.native);
    QCOMPARE(told.place, Session::place(native, true));
    // Another native client, whose window is not the one in front: native, no place.
    const NativeWindow other = s.ws->nativeWindowOf(99);
    QVERIFY(other.native);
    QVERIFY(!other.place);
    // An X client: placed by the X side.
    QVERIFY(!s.ws->nativeWindowOf(xEditor).native);
    s.origins->place.reset();
    QVERIFY(s.ws->nativeWindowOf(native).native);
    QVERIFY(!s.ws->nativeWindowOf(native).place);

    QSignalSpy status(s.ws.get(), &Workspace::windowOriginStatusChanged);
    s.origins->setStatus(WindowOriginStatus::gnomeExtensionDisabled);
    QCOMPARE(status.count(), 1);
    QCOMPARE(s.ws->windowOriginStatus(), WindowOriginStatus::gnomeExtensionDisabled);
    QVERIFY(s.ws->enableWindowOrigins());
    QCOMPARE(s.origins->enables, 1);
}

// Wayland lets no client bring another's window forward: a native client counts as activated
// only where it is in front already, and the X side is never asked to. While one is in front,
// the X side's selection notices say nothing of it.
void WaylandTest::activateAndSelections()
{
    Session s;
    s.x->selectionsAnnounced = true;
    s.x->activeIndex = -1;
    s.ax->activeApplication = native;
    const RunningApplication front = *s.ws->activeApplication();
    QVERIFY(!s.ws->announcesSelections());
    QVERIFY(s.ws->runningApplications().contains(front));
    QVERIFY(s.ws->activate(front));
    QVERIFY(!s.ws->unhide(front));
    RunningApplication behind = front;
    behind.processIdentifier = 99;
    QVERIFY(!s.ws->activate(behind));
    QVERIFY(s.x->calls.isEmpty());

    s.x->activeIndex = 0;
    const RunningApplication x = *s.ws->activeApplication();
    QVERIFY(s.ws->announcesSelections());
    QVERIFY(s.ws->activate(x));
    QCOMPARE(s.x->calls, QStringList{QStringLiteral("activate Mousepad")});
}

void WaylandTest::nativeWindowOrigin_data()
{
    QTest::addColumn<QRect>("buffer");
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QSize>("content");
    QTest::addColumn<ToolkitQuirks::NativeOrigin>("rule");
    QTest::addColumn<std::optional<QPoint>>("origin");
    using O = ToolkitQuirks::NativeOrigin;
    const std::optional<QPoint> none;
    // As measured: GTK 3 mousepad under GNOME Shell (client-side shadows around it).
    QTest::newRow("buffer (GTK 3)") << QRect(293, 167, 692, 569) << QRect(319, 190, 640, 517) << QSize(692, 569)
                                    << O{R::buffer, {}} << std::optional(QPoint(293, 167));
    QTest::newRow("frame (GTK 4)") << QRect(-61, -23, 822, 642) << QRect(0, 32, 700, 520) << QSize(700, 520)
                                   << O{R::frame, {}} << std::optional(QPoint(0, 32));
    // Qt's own title bar under GNOME Shell: 3 pixels at the sides, 30 more above.
    QTest::newRow("Qt under its own title bar") << QRect(50, 82, 506, 333) << QRect(50, 82, 506, 333) << QSize(500, 300)
                                                << O{R::contentInFrame, {}} << std::optional(QPoint(53, 112));
    // KWin's title bar around a Qt window: its content is the buffer.
    QTest::newRow("Qt under KWin's title bar")
        << QRect(390, 374, 500, 300) << QRect(386, 345, 508, 333) << QSize(500, 300) << O{R::contentInFrame, {}}
        << std::optional(QPoint(390, 374));
    QTest::newRow("Qt without decorations") << QRect(10, 20, 500, 300) << QRect(10, 20, 500, 300) << QSize(500, 300)
                                            << O{R::contentInFrame, {}} << std::optional(QPoint(10, 20));
    QTest::newRow("an offset of the toolkit's") << QRect(10, 20, 500, 300) << QRect(12, 22, 496, 296) << QSize(496, 296)
                                                << O{R::frame, {0, 2}} << std::optional(QPoint(12, 24));
    QTest::newRow("content wider than the frame")
        << QRect(10, 20, 500, 300) << QRect(10, 20, 500, 300) << QSize(520, 300) << O{R::contentInFrame, {}} << none;
    QTest::newRow("content far smaller than the frame (another top level)")
        << QRect(10, 20, 1200, 900) << QRect(10, 20, 1200, 900) << QSize(300, 200) << O{R::contentInFrame, {}} << none;
    QTest::newRow("no content size") << QRect(10, 20, 500, 300) << QRect(10, 20, 500, 300) << QSize()
                                     << O{R::contentInFrame, {}} << none;
    QTest::newRow("origin not known (never measured)")
        << QRect(10, 20, 500, 300) << QRect(10, 20, 500, 300) << QSize(500, 300) << O{} << none;
}

void WaylandTest::nativeWindowOrigin()
{
    QFETCH(QRect, buffer);
    QFETCH(QRect, frame);
    QFETCH(QSize, content);
    QFETCH(ToolkitQuirks::NativeOrigin, rule);
    QFETCH(std::optional<QPoint>, origin);
    const std::optional<QPoint> got = coords::nativeWindowOrigin(buffer, frame, content, rule);
    QCOMPARE(got, origin);
    if (!got)
        return;
    // The selection gnome-text-editor reported at (57, 61), 45 × 17, lands where it is drawn.
    QCOMPARE(coords::toolkitToAccessibility(QRect(57, 61, 45, 17), 1.0, *got, 1.0),
             QRectF(got->x() + 57, got->y() + 61, 45, 17));
    QCOMPARE(coords::toolkitToAccessibility(QRect(57, 61, 45, 17), 1.0, *got, 2.0),
             QRectF((got->x() + 57) / 2.0, (got->y() + 61) / 2.0, 22.5, 8.5));
}

QTEST_GUILESS_MAIN(WaylandTest)
#include "tst_waylandfront.moc"
