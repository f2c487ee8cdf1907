// On the test desktop: where the selection's frame lands in each editor, against the highlight
// the editor draws, and what is offered when a selection spans more than one element. Run with
// a window manager, and (LibreOffice Writer) without one: a nested desktop started with --no-wm.
#include "DesktopSession.h"
#include "support/Waits.h"
#include "platform/ax/AtspiBackend.h"

#include <QGuiApplication>
#include <QJsonObject>
#include <QScreen>
#include <QHash>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace qw::test;

namespace {
const QString probe = QStringLiteral(QW_AX_PROBE);
const QString fixture = QStringLiteral(QW_TEXT_FIXTURE);
constexpr int tolerance = 4; // pixels between each edge of the reported and the drawn selection

bool withWindowManager() { return qEnvironmentVariable("QW_DESKTOP_WM", QStringLiteral("1")) != QLatin1String("0"); }

// Without a window manager nothing answers an activation request: the window is given the
// keyboard focus directly.
void bringForward(quint64 window)
{
    if (withWindowManager()) {
        activateWindow(window);
        return;
    }
    run(QStringLiteral("xdotool"), {QStringLiteral("windowraise"), QString::number(window)});
    // --sync: back once the window has the keyboard focus.
    run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window)});
}

// What the probe finds selected, asked up to `attempts` times a second apart until it reads a
// selection (`expected`, when given).
QJsonObject probeSelection(int attempts = 5, const QString &expected = {})
{
    QJsonObject info;
    int made = 0;
    (void)pollUntil(
        [&] {
            const QList<QJsonValue> lines = jsonLines(run(probe, {}));
            info = lines.isEmpty() ? QJsonObject() : lines.last().toObject();
            const bool found = expected.isEmpty() ? info.contains(QStringLiteral("text"))
                                                  : info.value(QStringLiteral("text")).toString() == expected;
            return found || ++made >= attempts;
        },
        std::chrono::seconds(30 * attempts), std::chrono::seconds(1));
    return info;
}

// Sends keys and waits until the window shows what they changed (more than a caret's move).
void keysDrawn(const QStringList &keyNames, const QRect &area, QImage *shown)
{
    keys(keyNames);
    *shown = settledGrab(area, *shown);
}

// The highlight a selection drew: of the pixels it changed, those of its fill. In an editor the
// fill is the most frequent colour the picture did not hold before (a current-line band that
// goes turns to a colour shown elsewhere, a caret that moves and text drawn anew change fewer
// pixels). In a browser's page the focus ring may have the selection's colour (Firefox): there
// the fill is the colour the selection added the most pixels of.
QRect highlightDrawn(const QImage &before, const QImage &after, const QRect &band, bool inPage = false)
{
    QSet<QRgb> known;
    for (int y = band.top(); !inPage && y <= band.bottom(); ++y)
        for (int x = band.left(); x <= band.right(); ++x)
            known.insert(before.pixel(x, y));
    QHash<QRgb, int> counts;
    for (int y = band.top(); y <= band.bottom(); ++y)
        for (int x = band.left(); x <= band.right(); ++x)
            if (const QRgb was = before.pixel(x, y), is = after.pixel(x, y); is != was && !known.contains(is)) {
                ++counts[is];
                if (inPage)
                    --counts[was];
            }
    QRgb fill = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most)
            std::tie(fill, most) = std::pair{it.key(), it.value()};
    QRect box;
    for (int y = band.top(); most && y <= band.bottom(); ++y)
        for (int x = band.left(); x <= band.right(); ++x)
            if (after.pixel(x, y) == fill && before.pixel(x, y) != fill)
                box |= QRect(x, y, 1, 1);
    return box;
}

int edgeError(const QRect &a, const QRect &b)
{
    return std::max({std::abs(a.left() - b.left()), std::abs(a.top() - b.top()), std::abs(a.right() - b.right()),
                     std::abs(a.bottom() - b.bottom())});
}

QString describe(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// One editor started on a file, settled and in front, ended with the test.
struct Editor {
    std::unique_ptr<App> app;
    quint64 window = 0;
};

Editor startInFront(const DesktopEditor &editor, const QStringList &args)
{
    Editor e;
    e.app = startEditor(editor, args, &e.window);
    if (!e.window)
        return e;
    const quint64 window = e.window;
    if (!waitForFieldInFront(probe, [window] { bringForward(window); }))
        qInfo("no focused text field in front");
    return e;
}

DesktopEditor writer()
{
    for (const DesktopEditor &e : desktopEditors(fixture))
        if (e.office())
            return e;
    return {};
}

QStringList repeat(const QString &key, int times)
{
    QStringList out;
    for (int i = 0; i < times; ++i)
        out << key;
    return out;
}
} // namespace

class FramesTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void frames_data();
    void frames();
    void writerSelectionAcrossParagraphs();
};

void FramesTest::initTestCase()
{
    if (!desktopAvailable())
        QSKIP("needs the test desktop (scripts/test-desktop.sh) with the accessibility bus");
    // The layer publishes the bus's address on the root window, where Qt 5 applications (KWrite,
    // FeatherPad) started afterwards look for it; the probe runs too briefly to do so.
    qw::AtspiBackend backend;
    QVERIFY(backend.isAvailable());
    QVERIFY(pollUntil(
        [] {
            return run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("AT_SPI_BUS")})
                .contains(QLatin1String("unix:"));
        },
        std::chrono::seconds(10), std::chrono::milliseconds(100)));
}

void FramesTest::frames_data()
{
    QTest::addColumn<DesktopEditor>("editor");
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QByteArray>("scaleVariable"); // set to 2 for the editor: its toolkit's scale
    QTest::addColumn<DesktopBrowser>("browser");   // a page's textarea instead of the editor
    const QByteArray twoLines("hello brave world\nsecond line\n");
    for (const DesktopEditor &e : desktopEditors(fixture)) {
        QTest::newRow(qPrintable(e.name)) << e << twoLines << QByteArray() << DesktopBrowser{};
        // No other line to measure the line's height by: the one after the final line break,
        // and then none at all.
        if (e.program == QLatin1String("kwrite")) {
            QTest::newRow("KWrite, one-line document")
                << e << QByteArray("hello brave world\n") << QByteArray() << DesktopBrowser{};
            QTest::newRow("KWrite, one line, no final line break")
                << e << QByteArray("hello brave world") << QByteArray() << DesktopBrowser{};
        }
    }
    // Drawn at twice the size: GTK editors with GDK_SCALE, Qt editors with QT_SCALE_FACTOR.
    for (const DesktopEditor &e : desktopEditors(fixture)) {
        const bool gtk = e.name.contains(QLatin1String("GTK"));
        const bool qt = e.name.contains(QLatin1String("Qt"));
        if (gtk || qt)
            QTest::newRow(qPrintable(e.name + QStringLiteral(", scale 2")))
                << e << twoLines << QByteArray(gtk ? "GDK_SCALE" : "QT_SCALE_FACTOR") << DesktopBrowser{};
    }
    // The browsers draw with GTK's scale too.
    for (const DesktopBrowser &b : desktopBrowsers())
        QTest::newRow(qPrintable(b.name + QStringLiteral(" textarea, scale 2")))
            << DesktopEditor{} << twoLines << QByteArray("GDK_SCALE") << b;
}

// The word "brave" selected by keys; the frame found for it lies within a few pixels of the
// highlight on every edge.
void FramesTest::frames()
{
    QFETCH(DesktopEditor, editor);
    QFETCH(QByteArray, document);
    QFETCH(QByteArray, scaleVariable);
    QFETCH(DesktopBrowser, browser);
    const bool inBrowser = !browser.program.isEmpty();
    if (QStandardPaths::findExecutable(inBrowser ? browser.program : editor.program).isEmpty())
        QSKIP("editor not installed (scripts/install-deps.sh)");
    QTemporaryDir dir;
    if (!scaleVariable.isEmpty())
        qputenv(scaleVariable.constData(), "2");
    Editor started;
    if (inBrowser) {
        const QString text = QString::fromUtf8(document).chopped(1);
        started.app = startBrowser(browser, dir, writeFieldPage(dir, text, PageField::textarea), &started.window);
    } else {
        started = startInFront(editor, editor.argsOpening(writeNote(dir, document), document));
    }
    if (!scaleVariable.isEmpty())
        qunsetenv(scaleVariable.constData());
    QVERIFY(started.window);
    if (inBrowser) {
        // Keys reach the textarea once the page's accessible tree shows its text.
        bringForward(started.window);
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QList<QJsonValue> lines = jsonLines(run(probe, {QStringLiteral("--value")}));
                return !lines.isEmpty() && lines.last()
                                               .toObject()
                                               .value(QStringLiteral("value"))
                                               .toString()
                                               .startsWith(QLatin1String("hello brave world"));
            }(),
            browser.startMs);
    }

    keys(QStringList{QStringLiteral("ctrl+Home")} + repeat(QStringLiteral("Right"), 6));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QImage before = settledGrab(screen);
    keys(repeat(QStringLiteral("shift+Right"), 5));
    const QImage after = settledGrab(screen, before);

    // A freshly started application may take a moment to show on the accessibility bus.
    const QJsonObject info = probeSelection();
    qInfo("%s: detected %s", QTest::currentDataTag(), info.contains(QStringLiteral("text")) ? "yes" : "no");
    QCOMPARE(info.value(QStringLiteral("text")).toString(), QStringLiteral("brave"));

    const QRect reported = selectionRectOfFrame(info.value(QStringLiteral("frame")));
    const QRect band = QRect(0, reported.top() - 40, screen.width(), reported.height() + 80).intersected(screen);
    QRect drawn = highlightDrawn(before, after, band, inBrowser);
    if (drawn.isEmpty()) // reported far from it: looked for on the whole screen
        drawn = highlightDrawn(before, after, screen, inBrowser);
    QVERIFY2(!drawn.isEmpty(), "the selection changed nothing on screen");
    const int error = edgeError(reported, drawn);
    qInfo("%s: frame error %d px (reported %s, drawn %s)", QTest::currentDataTag(), error,
          qPrintable(describe(reported)), qPrintable(describe(drawn)));
    if (editor.program == QLatin1String("featherpad") && !scaleVariable.isEmpty())
        QEXPECT_FAIL("",
                     "FeatherPad (Qt 5 plain text view): its text's extents lie 4 of its pixels above what it "
                     "draws (at scale 1 the 4 px the tolerance allows), so 8 px at scale 2",
                     Continue);
    QVERIFY2(error <= tolerance,
             qPrintable(QStringLiteral("reported %1, drawn %2").arg(describe(reported), describe(drawn))));
}

// A selection across two paragraphs is one element's only in part: it is not offered, and a
// suggestion made for a part is not written once the selection has grown into the next one.
void FramesTest::writerSelectionAcrossParagraphs()
{
    const DesktopEditor office = writer();
    if (QStandardPaths::findExecutable(office.program).isEmpty())
        QSKIP("LibreOffice Writer not installed (scripts/install-deps.sh)");
    QTemporaryDir dir;
    const QByteArray document("alpha first line\nhello brave world\n");
    const Editor editor = startInFront(office, office.argsOpening(writeNote(dir, document), document));
    QVERIFY(editor.window);

    // Each selection is looked at once the window has drawn it.
    const QRect area = windowGeometry(editor.window);
    QImage shown = settledGrab(area);
    // From inside the first paragraph into the second.
    keysDrawn(QStringList{QStringLiteral("ctrl+Home")} + repeat(QStringLiteral("Right"), 6)
                  << QStringLiteral("shift+Down"),
              area, &shown);
    QVERIFY(probeSelection(1).isEmpty());
    // The same selection made backwards, the caret in the first paragraph (the selection goes
    // first: drawn again, it looks the same).
    keysDrawn({QStringLiteral("ctrl+End")}, area, &shown);
    keysDrawn({QStringLiteral("Home"), QStringLiteral("Right"), QStringLiteral("shift+Up")}, area, &shown);
    QVERIFY(probeSelection(1).isEmpty());
    // A whole paragraph, up to its neighbours' edges but not into them, is offered.
    keysDrawn({QStringLiteral("ctrl+Home"), QStringLiteral("shift+End")}, area, &shown);
    QCOMPARE(probeSelection(5, QStringLiteral("alpha first line")).value(QStringLiteral("text")).toString(),
             QStringLiteral("alpha first line"));

    // A suggestion asked for over such a selection writes nothing.
    keysDrawn(QStringList{QStringLiteral("ctrl+Home")} + repeat(QStringLiteral("Right"), 6)
                  << QStringLiteral("shift+Down"),
              area, &shown);
    const QString direct = run(probe, {QStringLiteral("--inject"), QStringLiteral("calm")});
    QVERIFY2(direct.contains(QLatin1String("\"injected\":false")), qPrintable(direct));

    // A word found selected, then the selection grown into the paragraph above before the write.
    keysDrawn({QStringLiteral("ctrl+Home"), QStringLiteral("Down"), QStringLiteral("Home")}, area, &shown);
    keysDrawn(repeat(QStringLiteral("Right"), 6) + repeat(QStringLiteral("shift+Right"), 5), area, &shown);
    App injector(
        probe, {QStringLiteral("--inject"), QStringLiteral("calm"), QStringLiteral("--wait"), QStringLiteral("4000")});
    const QString target = injector.waitForLine(QStringLiteral("{\"target\":"), 20000);
    QVERIFY2(target.contains(QLatin1String("\"text\":\"brave\"")), qPrintable(target));
    keys({QStringLiteral("shift+Up")});
    QVERIFY(!injector.waitForLine(QStringLiteral("{\"clipboard\":\"settled\"}"), 20000).isNull());
    const QString outcome = injector.linesSoFar().filter(QStringLiteral("\"injected\":")).join(QLatin1Char(' '));
    QVERIFY2(outcome.contains(QLatin1String("\"injected\":false")), qPrintable(outcome));

    // Both paragraphs read back as they were.
    keys({QStringLiteral("ctrl+Home"), QStringLiteral("shift+End")});
    QCOMPARE(probeSelection(5, QStringLiteral("alpha first line")).value(QStringLiteral("text")).toString(),
             QStringLiteral("alpha first line"));
    keys({QStringLiteral("Down"), QStringLiteral("Home"), QStringLiteral("shift+End")});
    QCOMPARE(probeSelection(5, QStringLiteral("hello brave world")).value(QStringLiteral("text")).toString(),
             QStringLiteral("hello brave world"));
}

QTEST_MAIN(FramesTest)
#include "tst_frames.moc"
