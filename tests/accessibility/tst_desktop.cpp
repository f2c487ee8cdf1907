// On the test desktop: what the probe sees in a real GTK editor and in the project's Qt fixture.
#include "DesktopSession.h"
#include "accessibility/AccessibilityManager.h"
#include "accessibility/TextInjectionService.h"
#include "analytics/Analytics.h"
#include "core/Helpers.h"
#include "support/PollCountingSleeper.h"
#include "support/Waits.h"

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QGuiApplication>
#include <QImage>
#include <QJsonObject>
#include <QMimeData>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QTest>

using namespace qw;
using namespace qw::test;

namespace {
const QString probe = QStringLiteral(QW_AX_PROBE);
const QString fixture = QStringLiteral(QW_TEXT_FIXTURE);
constexpr int tolerance = 4; // pixels between the reported and the drawn selection

bool near(const QRect &a, const QRect &b)
{
    return std::abs(a.left() - b.left()) <= tolerance && std::abs(a.top() - b.top()) <= tolerance &&
           std::abs(a.right() - b.right()) <= tolerance && std::abs(a.bottom() - b.bottom()) <= tolerance;
}

// "reported x,y wxh, drawn x,y wxh" for a failed comparison of two rectangles.
QString twoRects(const QRect &reported, const char *otherName, const QRect &other)
{
    const auto text = [](const QRect &r) {
        return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    };
    return QStringLiteral("reported %1, %2 %3").arg(text(reported), QLatin1String(otherName), text(other));
}

QJsonValue probeOnce(const QStringList &args = {})
{
    const QList<QJsonValue> lines = jsonLines(run(probe, args));
    return lines.isEmpty() ? QJsonValue(QJsonValue::Undefined) : lines.last();
}

// The selection the probe reads after `select` (keys that select the text to read), selected
// and read again until it is `expected` or 10 s have gone: the application may still be taking
// a write or the keys. The last text read.
QString selectedOnceItReads(const QStringList &select, const QString &expected)
{
    QString text;
    (void)pollUntil(
        [&] {
            keys(select);
            text = probeOnce().toObject().value(QStringLiteral("text")).toString();
            return text == expected;
        },
        std::chrono::seconds(10), std::chrono::milliseconds(300));
    return text;
}

// The role of the focused element of the application `pid` on the bus, "" when none.
QString focusedRole(qint64 pid)
{
    AXValue focused, role;
    const AXElement app = Platform::shared().ax->createApplication(pid);
    if (!app || ax::copyAttribute(app, ax::FocusedUIElement, &focused) != AXError::success ||
        !valueAs<AXElement>(focused))
        return {};
    if (ax::copyAttribute(*valueAs<AXElement>(focused), ax::Role, &role) != AXError::success || !valueAs<QString>(role))
        return {};
    return *valueAs<QString>(role);
}

// The editor of the shared list that `program` starts.
DesktopEditor editorRow(const QString &program)
{
    for (const DesktopEditor &e : desktopEditors(fixture))
        if (e.program == program)
            return e;
    return {};
}

// The office processes running on this display (an ended one not yet reaped is not running).
QList<qint64> officeProcesses()
{
    const QByteArray display = "DISPLAY=" + qgetenv("DISPLAY");
    QList<qint64> found;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(entry));
        QFile environ(QStringLiteral("/proc/%1/environ").arg(entry));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "soffice.bin" &&
            environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(display) &&
            isRunning(entry.toLongLong()))
            found << entry.toLongLong();
    }
    return found;
}

// The probe's answer to --inject: {"injected": …, "step" or "error": …}.
QJsonObject injectThroughProbe(const QStringList &args)
{
    QJsonObject result;
    for (const QJsonValue &v : jsonLines(run(probe, args)))
        if (v.toObject().contains(QStringLiteral("injected")))
            result = v.toObject();
    return result;
}

// A paste that brings only the first characters of a suggestion, as into a field with a length
// limit.
QJsonObject injectCutShort()
{
    return injectThroughProbe({QStringLiteral("--inject"), QStringLiteral("LONGER SUGGESTION"),
                               QStringLiteral("--paste-first"), QStringLiteral("--paste-cut"), QStringLiteral("4")});
}
} // namespace

class DesktopTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void mousepadSelection();
    void qtFixtureSelection();
    void passwordFieldGivesNothing();
    void ownWindowGivesNothing();
    void monitorReportsSelection_data();
    void monitorReportsSelection();
    void selectionFoundWithoutPeriodicPass_data();
    void selectionFoundWithoutPeriodicPass();
    void tabSwitchedBackPublishesItsSelection();
    void injectReplacesSelection_data();
    void injectReplacesSelection();
    void pasteKeepsClipboard();
    void injectKeepsNonAscii_data();
    void injectKeepsNonAscii();
    void pasteCutShortIsUndone_data();
    void pasteCutShortIsUndone();
    void editors_data();
    void editors();
    void officeEndsWithItsTest_data();
    void officeEndsWithItsTest();
    void browserFields_data();
    void browserFields();

private:
    // Starts mousepad or the fixture with a known text, in front; nothing selected.
    std::unique_ptr<App> startEditor(const QString &which);
    void selectSecondWord(const QString &which);
    QTemporaryDir dir;
    QString writeFile(const QString &text);
};

void DesktopTest::initTestCase()
{
    if (!desktopAvailable())
        QSKIP("needs the test desktop (scripts/test-desktop.sh) with the accessibility bus");
    // As the product would have, for the Qt 5 editors of the rows (each row may run first).
    QVERIFY2(publishAccessibilityBus(), "the accessibility bus's address was not published on the root window");
}

QString DesktopTest::writeFile(const QString &text)
{
    const QString path = dir.filePath(QStringLiteral("note.txt"));
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(text.toUtf8());
    return path;
}

void DesktopTest::mousepadSelection()
{
    App editor(QStringLiteral("mousepad"), {writeFile(QStringLiteral("hello brave world\nsecond line\n"))});
    const quint64 window = waitForWindow(editor.pid());
    QVERIFY(window);
    activateWindow(window);
    keys({QStringLiteral("ctrl+Home"), QStringLiteral("ctrl+Right"), QStringLiteral("ctrl+Right"),
          QStringLiteral("ctrl+shift+Left")});

    const QJsonObject info = probeOnce().toObject();
    QCOMPARE(info.value(QStringLiteral("text")).toString(), QStringLiteral("brave"));
    QCOMPARE(info.value(QStringLiteral("applicationBundleId")).toString(), QStringLiteral("org.xfce.mousepad"));
    QCOMPARE(info.value(QStringLiteral("isSelectedText")).toBool(), true);
    QVERIFY(!info.value(QStringLiteral("elementIdentifier")).isNull());

    const QRect reported = selectionRectOfFrame(info.value(QStringLiteral("frame")));
    const QRect drawn = highlightBox(windowGeometry(window));
    QVERIFY2(!drawn.isEmpty(), "no selection highlight on screen");
    QVERIFY2(near(reported, drawn), qPrintable(twoRects(reported, "drawn", drawn)));
}

void DesktopTest::qtFixtureSelection()
{
    App app(fixture, {QStringLiteral("--select"), QStringLiteral("beta")});
    const quint64 window = waitForWindow(app.pid());
    QVERIFY(window);
    activateWindow(window);
    const QStringList sel = app.waitForLine(QStringLiteral("selection ")).split(QLatin1Char(' '));
    QCOMPARE(sel.size(), 4);
    const QRect expected(sel[0].toInt(), sel[1].toInt(), sel[2].toInt(), sel[3].toInt());

    const QJsonObject info = probeOnce().toObject();
    QCOMPARE(info.value(QStringLiteral("text")).toString(), QStringLiteral("beta"));
    // Qt sets no application id on its windows: the WM_CLASS instance stands in.
    QCOMPARE(info.value(QStringLiteral("applicationBundleId")).toString(), QStringLiteral("qw-text-fixture"));
    const QRect reported = selectionRectOfFrame(info.value(QStringLiteral("frame")));
    QVERIFY2(near(reported, expected), qPrintable(twoRects(reported, "expected", expected)));
}

void DesktopTest::passwordFieldGivesNothing()
{
    App app(fixture, {QStringLiteral("--password")});
    const quint64 window = waitForWindow(app.pid());
    QVERIFY(window);
    activateWindow(window);
    QVERIFY(!app.waitForLine(QStringLiteral("password focused")).isNull());
    // The bus shows the password field focused: the probe finds it and reads nothing.
    QTRY_COMPARE_WITH_TIMEOUT(focusedRole(app.pid()), ax::RoleSecureTextField, 10000);
    QVERIFY(probeOnce().isNull());
}

void DesktopTest::ownWindowGivesNothing()
{
    App editor(QStringLiteral("mousepad"), {writeFile(QStringLiteral("hello brave world\n"))});
    const quint64 window = waitForWindow(editor.pid());
    QVERIFY(window);
    activateWindow(window);
    keys({QStringLiteral("ctrl+a")});
    QVERIFY(probeOnce().isObject());
    // The probe's own window in front, with a selection in it: nothing is read from ourselves.
    QVERIFY(probeOnce({QStringLiteral("--own-window")}).isNull());
}

std::unique_ptr<App> DesktopTest::startEditor(const QString &which)
{
    const bool fromFile = which != QLatin1String("fixture");
    const DesktopEditor row = editorRow(fromFile ? which : fixture);
    quint64 window = 0;
    auto app = qw::test::startEditor(
        row, fromFile ? QStringList{writeFile(QStringLiteral("hello brave world\nsecond line\n"))} : QStringList{},
        &window);
    if (!window)
        return nullptr;
    activateWindow(window);
    keys({QStringLiteral("ctrl+Home")});
    return app;
}

// "brave" in mousepad and KWrite, "beta" in the fixture.
void DesktopTest::selectSecondWord(const QString &which)
{
    if (which == QLatin1String("mousepad"))
        keys({QStringLiteral("ctrl+Home"), QStringLiteral("ctrl+Right"), QStringLiteral("ctrl+Right"),
              QStringLiteral("ctrl+shift+Left")});
    else if (which == QLatin1String("kwrite")) // its word moves stop at the starts of words
        keys({QStringLiteral("ctrl+Home"), QStringLiteral("ctrl+Right"), QStringLiteral("shift+Right"),
              QStringLiteral("shift+Right"), QStringLiteral("shift+Right"), QStringLiteral("shift+Right"),
              QStringLiteral("shift+Right")});
    else
        keys({QStringLiteral("ctrl+Home"), QStringLiteral("ctrl+Right"), QStringLiteral("shift+Right"),
              QStringLiteral("shift+Right"), QStringLiteral("shift+Right"), QStringLiteral("shift+Right")});
}

void DesktopTest::monitorReportsSelection_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<QString>("word");
    QTest::newRow("mousepad") << "mousepad"
                              << "brave";
    QTest::newRow("Qt fixture") << "fixture"
                                << "beta";
}

void DesktopTest::monitorReportsSelection()
{
    QFETCH(QString, which);
    QFETCH(QString, word);
    auto editor = startEditor(which);
    QVERIFY(editor);
    App monitor(probe, {QStringLiteral("--monitor")});
    QVERIFY(!monitor.waitForLine(QStringLiteral("{\"monitoringState\":\"enabled\"")).isNull());
    // Enabled: its passes run from here on, whether the first comes before the keys or after.
    selectSecondWord(which);
    QVERIFY(!monitor.waitForLine(QStringLiteral("{\"event\":\"selected_text_detected\"")).isNull());
    // The same selection over several passes of the probe's monitor (0.5 s each), which prints
    // nothing per pass: detected once.
    waitThroughQuietWindow(std::chrono::milliseconds(1200));
    keys({QStringLiteral("Right")}); // the selection goes
    QVERIFY(!monitor.waitForLine(QStringLiteral("{\"event\":\"text_field_lost\"")).isNull());

    int detected = 0;
    bool published = false;
    for (const QJsonValue &v : jsonLines(monitor.linesSoFar().join(QLatin1Char('\n')))) {
        const QJsonObject o = v.toObject();
        if (o.value(QStringLiteral("event")).toString() == QLatin1String("selected_text_detected"))
            ++detected;
        if (o.value(QStringLiteral("elementInfo")).toObject().value(QStringLiteral("text")).toString() == word)
            published = true;
    }
    QCOMPARE(detected, 1);
    QVERIFY(published);
}

void DesktopTest::selectionFoundWithoutPeriodicPass_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("letGo"); // the key that lets the selection go
    QTest::addColumn<bool>("byMouse");  // a word double-clicked, else the second word by keys
    QTest::newRow("mousepad") << "mousepad"
                              << "brave"
                              << "Right" << false;
    QTest::newRow("Qt fixture") << "fixture"
                                << "beta"
                                << "Right" << false;
    // Its selections are announced by its caret moves alone, which are not listened to while
    // nothing is selected: the window system tells of them. Right leaves its caret where it is.
    QTest::newRow("KWrite") << "kwrite"
                            << "brave"
                            << "Home" << false;
    QTest::newRow("KWrite, by the mouse") << "kwrite"
                                          << "" // the word under the pointer
                                          << "Home" << true;
}

// The monitor in this process, with a periodic pass that never comes: the editor's own notices
// of the selection bring the pass that publishes it, and of its going the one that clears it.
void DesktopTest::selectionFoundWithoutPeriodicPass()
{
    QFETCH(QString, which);
    QFETCH(QString, word);
    QFETCH(QString, letGo);
    QFETCH(bool, byMouse);
    // The layer the lookup asks, first: it publishes the accessibility bus on the root window,
    // which a Qt 5 editor looks for as it starts.
    Platform platform = Platform::shared();
    auto editor = startEditor(which);
    QVERIFY(editor);
    AccessibilityMonitorIntervals intervals;
    intervals.pollInterval = std::chrono::hours(1);
    PollCountingSleeper sleeper(intervals.pollInterval);
    platform.sleeper = &sleeper;
    int detected = 0;
    Analytics::setHandler([&detected](const AnalyticsEvent &e) {
        if (e.name() == QLatin1String("selected_text_detected"))
            ++detected;
    });
    AccessibilityManagerImpl monitor(platform, intervals);
    monitor.enableMonitoring();
    QCOMPARE(monitor.monitoringState(), MonitoringState::enabled);
    QTRY_VERIFY(sleeper.pollsBegun > 0); // the first pass, nothing selected

    if (byMouse) {
        // Near the start of the first line, in from the field's edge past its border.
        AXValue focused, position;
        const AXElement app = platform.ax->createApplication(editor->pid());
        QVERIFY(ax::copyAttribute(app, ax::FocusedUIElement, &focused) == AXError::success);
        const AXElement *field = valueAs<AXElement>(focused);
        QVERIFY(field && ax::copyAttribute(*field, ax::Position, &position) == AXError::success);
        QVERIFY(valueAs<QPointF>(position));
        doubleClick(valueAs<QPointF>(position)->toPoint() + QPoint(60, 10));
        QTRY_VERIFY_WITH_TIMEOUT(monitor.elementInfo(), 20000);
        const QStringList words{QStringLiteral("hello"), QStringLiteral("brave")};
        QVERIFY2(words.contains(monitor.elementInfo()->text), qPrintable(monitor.elementInfo()->text));
    } else {
        selectSecondWord(which);
        QTRY_VERIFY_WITH_TIMEOUT(monitor.elementInfo() && monitor.elementInfo()->text == word, 20000);
    }
    keys({letGo});
    QTRY_VERIFY_WITH_TIMEOUT(!monitor.elementInfo(), 20000);
    QCOMPARE(detected, 1);
    QCOMPARE(sleeper.pollsRunOut, 0);
    monitor.disableMonitoring();
    Analytics::setHandler({});
}

// Mousepad with two tabs: back to the tab whose selection was kept, the monitor publishes it on
// the pass the switch brings, not once the passes that trust the editor's silence are over.
void DesktopTest::tabSwitchedBackPublishesItsSelection()
{
    const QString first = writeFile(QStringLiteral("hello brave world\nsecond line\n"));
    const QString second = dir.filePath(QStringLiteral("other.txt"));
    QFile other(second);
    QVERIFY(other.open(QIODevice::WriteOnly) && other.write("other tab text\n") > 0);
    other.close();
    quint64 window = 0;
    auto editor = qw::test::startEditor(editorRow(QStringLiteral("mousepad")), {first, second}, &window);
    QVERIFY(editor && window);
    activateWindow(window);
    keys({QStringLiteral("ctrl+Page_Up")}); // the first file's tab; the last one opened is shown
    AccessibilityMonitorIntervals intervals;
    PollCountingSleeper sleeper(intervals.pollInterval);
    Platform platform = Platform::shared();
    platform.sleeper = &sleeper;
    AccessibilityManagerImpl monitor(platform, intervals);
    monitor.enableMonitoring();
    QCOMPARE(monitor.monitoringState(), MonitoringState::enabled);

    selectSecondWord(QStringLiteral("mousepad"));
    QTRY_VERIFY_WITH_TIMEOUT(monitor.elementInfo() && monitor.elementInfo()->text == QLatin1String("brave"), 20000);
    keys({QStringLiteral("ctrl+Page_Down")});
    QTRY_VERIFY_WITH_TIMEOUT(!monitor.elementInfo(), 20000);
    const int inOther = sleeper.pollsRunOut; // passes there, with nothing selected: its silence trusted
    QTRY_VERIFY_WITH_TIMEOUT(sleeper.pollsRunOut >= inOther + 3, 20000);

    keys({QStringLiteral("ctrl+Page_Up")});
    const int back = sleeper.pollsRunOut;
    QTRY_VERIFY_WITH_TIMEOUT(monitor.elementInfo() && monitor.elementInfo()->text == QLatin1String("brave"), 20000);
    // The switch's notice brings the pass; at most one periodic wait runs out meanwhile.
    QVERIFY2(sleeper.pollsRunOut - back <= 1, qPrintable(QString::number(sleeper.pollsRunOut - back)));
    monitor.disableMonitoring();
}

void DesktopTest::injectReplacesSelection_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<bool>("pasteFirst");
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("expected");
    const QString mp = QStringLiteral("hello calm world\nsecond line\n");
    const QString fx = QStringLiteral("alpha calm gamma\ndelta epsilon");
    // GTK and Qt replace a selection in one undo step only by a paste over it, so that is the
    // first step there even when no paste is asked for first.
    QTest::newRow("mousepad, one-step paste")
        << "mousepad" << false << "Replaced selected text via clipboard paste" << mp;
    QTest::newRow("mousepad, paste") << "mousepad" << true << "Browser: Replaced selected text via clipboard paste"
                                     << mp;
    QTest::newRow("Qt fixture, one-step paste")
        << "fixture" << false << "Replaced selected text via clipboard paste" << fx;
    QTest::newRow("Qt fixture, paste") << "fixture" << true << "Browser: Replaced selected text via clipboard paste"
                                       << fx;
}

void DesktopTest::injectReplacesSelection()
{
    QFETCH(QString, which);
    QFETCH(bool, pasteFirst);
    QFETCH(QString, step);
    QFETCH(QString, expected);
    auto editor = startEditor(which);
    QVERIFY(editor);
    selectSecondWord(which);
    QStringList args{QStringLiteral("--inject"), QStringLiteral("calm")};
    if (pasteFirst)
        args << QStringLiteral("--paste-first");
    const QJsonObject result = injectThroughProbe(args);
    QVERIFY2(result.value(QStringLiteral("injected")).toBool(),
             qPrintable(result.value(QStringLiteral("error")).toString()));
    QCOMPARE(result.value(QStringLiteral("step")).toString(), step);

    // Read the whole text back through the accessibility bus.
    QCOMPARE(selectedOnceItReads({QStringLiteral("ctrl+a")}, expected), expected);
}

void DesktopTest::pasteKeepsClipboard()
{
    auto editor = startEditor(QStringLiteral("mousepad"));
    QVERIFY(editor);
    const QByteArray png = redSquarePng();
    auto *mime = new QMimeData;
    mime->setText(QStringLiteral("kept text"));
    mime->setData(QStringLiteral("image/png"), png);
    QGuiApplication::clipboard()->setMimeData(mime);
    QTRY_VERIFY(QGuiApplication::clipboard()->ownsClipboard());
    selectSecondWord(QStringLiteral("mousepad"));

    App injector(probe, {QStringLiteral("--inject"), QStringLiteral("calm"), QStringLiteral("--paste-first"),
                         QStringLiteral("--linger"), QStringLiteral("5000")});
    QVERIFY(!injector.waitForLine(QStringLiteral("{\"clipboard\":\"settled\"}"), 20000).isNull());
    QVERIFY(injector.linesSoFar()
                .join(QLatin1Char(' '))
                .contains(QLatin1String("Browser: Replaced selected text via clipboard paste")));

    // The probe owns the clipboard now and serves what was there before the paste.
    const QMimeData *now = QGuiApplication::clipboard()->mimeData();
    QVERIFY(now);
    QCOMPARE(now->text(), QStringLiteral("kept text"));
    QVERIFY2(now->formats().contains(QStringLiteral("image/png")), qPrintable(now->formats().join(QLatin1Char(','))));
    QImage back;
    QVERIFY(back.loadFromData(now->data(QStringLiteral("image/png")), "PNG"));
    QCOMPARE(back.pixelColor(3, 3), QColor(Qt::red));
}

// Offsets and lengths in the units each toolkit uses: characters outside the BMP before the
// selection and in the suggestion, accented letters and dashes.
void DesktopTest::injectKeepsNonAscii_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<bool>("pasteFirst");
    QTest::newRow("mousepad, attribute") << "mousepad" << false;
    QTest::newRow("mousepad, paste") << "mousepad" << true;
    QTest::newRow("Qt fixture, attribute") << "fixture" << false;
    QTest::newRow("Qt fixture, paste") << "fixture" << true;
}

void DesktopTest::injectKeepsNonAscii()
{
    QFETCH(QString, which);
    QFETCH(bool, pasteFirst);
    const QString first = QStringLiteral("Gr\u00fc\u00dfe \u2014 \U0001F600 ok");
    const QString second = QStringLiteral("brave tail \U0001F600 \u00e9");
    const QString suggestion = QStringLiteral("Gr\u00fc\u00dfe\u2014\U0001F600 calm");
    std::unique_ptr<App> app;
    QString expected = first + QLatin1Char('\n') + second;
    if (which == QLatin1String("mousepad")) {
        app = std::make_unique<App>(QStringLiteral("mousepad"), QStringList{writeFile(expected + QLatin1Char('\n'))});
        expected += QLatin1Char('\n');
    } else {
        app = std::make_unique<App>(fixture,
                                    QStringList{QStringLiteral("--text"), first + QStringLiteral("\\n") + second});
    }
    expected.replace(QStringLiteral("brave"), suggestion);
    const quint64 window = waitForWindow(app->pid());
    QVERIFY(window);
    QVERIFY(waitForFieldInFront(probe, window, first));
    keys({QStringLiteral("ctrl+Home"), QStringLiteral("Down"), QStringLiteral("shift+Right"),
          QStringLiteral("shift+Right"), QStringLiteral("shift+Right"), QStringLiteral("shift+Right"),
          QStringLiteral("shift+Right")});
    QCOMPARE(probeOnce().toObject().value(QStringLiteral("text")).toString(), QStringLiteral("brave"));

    QStringList args{QStringLiteral("--inject"), suggestion};
    if (pasteFirst)
        args << QStringLiteral("--paste-first");
    const QJsonObject result = injectThroughProbe(args);
    QVERIFY2(result.value(QStringLiteral("injected")).toBool(),
             qPrintable(result.value(QStringLiteral("error")).toString()));

    QCOMPARE(selectedOnceItReads({QStringLiteral("ctrl+a")}, expected), expected);
}

// A paste that brings only part of the suggestion (as into a field with a length limit) is
// undone: the whole text reads as before, also where the suggestion would have gone.
void DesktopTest::pasteCutShortIsUndone_data()
{
    QTest::addColumn<QString>("which");
    QTest::newRow("mousepad") << "mousepad";
    QTest::newRow("Qt fixture") << "fixture";
}

void DesktopTest::pasteCutShortIsUndone()
{
    QFETCH(QString, which);
    auto editor = startEditor(which);
    QVERIFY(editor);
    keys({QStringLiteral("ctrl+a")});
    const QString before = probeOnce().toObject().value(QStringLiteral("text")).toString();
    QVERIFY(!before.isEmpty());
    selectSecondWord(which);
    const QJsonObject result = injectCutShort();
    QCOMPARE(result.value(QStringLiteral("injected")).toBool(true), false);
    QCOMPARE(result.value(QStringLiteral("error")).toString(), QStringLiteral("Failed to inject text into element"));
    QCOMPARE(selectedOnceItReads({QStringLiteral("ctrl+a")}, before), before);
}

// Editors of other toolkits, started cold: the selection is found without focus leaving and
// coming back, its frame is where the highlight is drawn, the suggestion replaces exactly the
// word, non-ASCII text included, and a write that does not land is undone.
void DesktopTest::officeEndsWithItsTest_data()
{
    QTest::addColumn<bool>("windowFound"); // its window waited for and its process handed over
    QTest::newRow("ended once its window was found") << true;
    QTest::newRow("ended before its window was found") << false;
}

// An office started through its launcher goes with its test, and the next start's window is the
// new office's: one left running would take the next start's document, and its older window the
// keys meant for the new one.
void DesktopTest::officeEndsWithItsTest()
{
    QFETCH(bool, windowFound);
    DesktopEditor office;
    for (const DesktopEditor &e : desktopEditors(fixture))
        if (e.office())
            office = e;
    if (QStandardPaths::findExecutable(office.program).isEmpty())
        QSKIP("LibreOffice Writer not installed (scripts/install-deps.sh)");
    qputenv("SAL_USE_VCLPLUGIN", "gtk3");
    prepareOfficeProfile();
    QVERIFY(officeProcesses().isEmpty());
    // Two documents: the first one's lock file outlives its office.
    QTemporaryDir documents;
    const auto document = [&documents](const QString &name) {
        QFile f(documents.filePath(name));
        return f.open(QIODevice::WriteOnly) && f.write("hello brave world\n") > 0 ? f.fileName() : QString();
    };

    qint64 first = 0;
    {
        App launcher(office.program, QStringList(office.args) << document(QStringLiteral("first.txt")));
        if (windowFound) {
            const quint64 window = waitForWindowNamed(office.windowName, office.startMs);
            QVERIFY(window);
            first = windowPid(window);
            QVERIFY(officeProcesses().contains(first));
            launcher.alsoEnd(first);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!officeProcesses().isEmpty(), office.startMs);
        }
    }
    QVERIFY2(officeProcesses().isEmpty(), "an office process outlived its launcher");

    // Started at once: the window found is the new office's, not the one still going away.
    App next(office.program, QStringList(office.args) << document(QStringLiteral("second.txt")));
    const quint64 window = waitForWindowNamed(office.windowName, office.startMs);
    QVERIFY(window);
    const qint64 pid = windowPid(window);
    next.alsoEnd(pid);
    QVERIFY(pid != first);
    QVERIFY(officeProcesses().contains(pid));
}

void DesktopTest::editors_data()
{
    QTest::addColumn<DesktopEditor>("row");
    for (const DesktopEditor &e : desktopEditors(fixture))
        if (!e.ownTests)
            QTest::newRow(qPrintable(e.name)) << e;
}

void DesktopTest::editors()
{
    QFETCH(DesktopEditor, row);
    if (QStandardPaths::findExecutable(row.program).isEmpty())
        QSKIP("editor not installed (scripts/install-deps.sh)");

    const QString first = QStringLiteral("Gr\u00fc\u00dfe \u2014 \U0001F600 ok");
    const QString second = QStringLiteral("brave tail \U0001F600 \u00e9");
    const QString suggestion = QStringLiteral("Gr\u00fc\u00dfe\u2014\U0001F600 calm");
    const QByteArray document = (first + QLatin1Char('\n') + second + QLatin1Char('\n')).toUtf8();
    quint64 window = 0;
    const auto editor = qw::test::startEditor(row, row.argsOpening(writeNote(dir, document), document), &window);
    QVERIFY(window);
    QVERIFY(waitForFieldInFront(probe, window, first));
    keys({QStringLiteral("ctrl+Home"), QStringLiteral("Down"), QStringLiteral("Home")});
    const QRect area = windowGeometry(window);
    const QImage before = settledGrab(area);
    keys({QStringLiteral("shift+Right"), QStringLiteral("shift+Right"), QStringLiteral("shift+Right"),
          QStringLiteral("shift+Right"), QStringLiteral("shift+Right")});
    const QImage after = settledGrab(area, before);

    // A freshly started application may take a moment to show on the accessibility bus; the
    // selection is found without focus leaving it.
    QJsonObject info;
    (void)pollUntil(
        [&] {
            info = probeOnce().toObject();
            return info.contains(QStringLiteral("text"));
        },
        std::chrono::seconds(5), std::chrono::seconds(1));
    QCOMPARE(info.value(QStringLiteral("text")).toString(), QStringLiteral("brave"));
    const QRect reported = selectionRectOfFrame(info.value(QStringLiteral("frame")));
    // Only the band of the selected line: office tool bars change with a selection too.
    const QRect band(0, reported.top() - area.top() - 30, area.width(), reported.height() + 60);
    const QRect drawn = differenceBox(before.copy(band), after.copy(band), area.topLeft() + band.topLeft());
    QVERIFY2(!drawn.isEmpty(), "the selection changed nothing on screen");
    // KWrite repaints its whole current line when a selection starts there: the difference is the
    // line, which says nothing about the word's place; only its line is compared then.
    if (row.program == QLatin1String("kwrite") && drawn.width() > 3 * reported.width()) {
        QVERIFY2(std::abs(drawn.center().y() - reported.center().y()) <= 4,
                 qPrintable(QStringLiteral("reported top %1, drawn line top %2").arg(reported.y()).arg(drawn.y())));
    } else {
        QEXPECT_FAIL("FeatherPad (Qt 5)",
                     "FeatherPad: the frame reported is a line above the word and wider "
                     "(its selection's bounds in the AT-SPI layer); being mended there",
                     Continue);
        QVERIFY2(near(reported, drawn), qPrintable(twoRects(reported, "drawn", drawn)));
    }

    QJsonObject result = injectThroughProbe({QStringLiteral("--inject"), suggestion});
    QVERIFY2(result.value(QStringLiteral("injected")).toBool(),
             qPrintable(result.value(QStringLiteral("error")).toString()));

    // Each line read back through the accessibility bus.
    const QString rewritten = QString(second).replace(QStringLiteral("brave"), suggestion);
    const auto lines = [&] {
        QStringList read{selectedOnceItReads({QStringLiteral("ctrl+Home"), QStringLiteral("shift+End")}, first)};
        return read << selectedOnceItReads({QStringLiteral("ctrl+Home"), QStringLiteral("Down"), QStringLiteral("Home"),
                                            QStringLiteral("shift+End")},
                                           rewritten);
    };
    QCOMPARE(lines(), (QStringList{first, rewritten}));

    // A paste that brings only part of a suggestion (as into a field with a length limit) is
    // undone: the line selected reads as before, the other line too.
    result = injectCutShort();
    QCOMPARE(result.value(QStringLiteral("injected")).toBool(true), false);
    QCOMPARE(lines(), (QStringList{first, rewritten}));
}

// Fields of a page in each browser: what the accessible text adds (U+FEFF after an emoji, a
// no-break space after a pasted space) does not make an exact write a failure; a suggestion the
// field cannot take whole (its length limit, or a paste that brings only part of it) leaves
// the field exactly as it was and fails.
void DesktopTest::browserFields_data()
{
    QTest::addColumn<DesktopBrowser>("browser");
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("maxLength");
    QTest::addColumn<QString>("suggestion");
    QTest::addColumn<int>("pasteCut"); // > 0: the paste brings only this many characters
    QTest::addColumn<bool>("written");
    const QString hello = QStringLiteral("Hello brave new world");
    const QString emoji = QStringLiteral("na\u00efve caf\u00e9 \U0001F600");
    const QString accented = QStringLiteral("na\u00efve caf\u00e9 \U0001F600 brave ok");
    const int area = int(PageField::textarea), block = int(PageField::editableBlock);
    for (const DesktopBrowser &b : desktopBrowsers()) {
        // The name's bytes live until the end of the row's statement (qPrintable's would not).
        const auto row = [&](const char *what) {
            return (b.name + QStringLiteral(", ") + QLatin1String(what)).toLocal8Bit();
        };
        QTest::newRow(row("textarea, emoji").constData()) << b << area << hello << 0 << emoji << 0 << true;
        QTest::newRow(row("editable block, emoji").constData()) << b << block << hello << 0 << emoji << 0 << true;
        QTest::newRow(row("textarea, two lines").constData())
            << b << area << hello << 0 << QStringLiteral("two\nlines ") << 0 << true;
        QTest::newRow(row("editable block, two lines").constData())
            << b << block << hello << 0 << QStringLiteral("two\nlines ") << 0 << true;
        QTest::newRow(row("textarea of 24, longer suggestion").constData())
            << b << area << hello << 24 << QStringLiteral("LONGER THAN THE FIELD TAKES") << 0 << false;
        QTest::newRow(row("textarea at its limit, non-ASCII").constData())
            << b << area << accented << int(accented.size()) + 2 << emoji << 0 << false;
        QTest::newRow(row("editable block, paste cut short").constData())
            << b << block << hello << 0 << QStringLiteral("LONGER SUGGESTION") << 8 << false;
    }
}

void DesktopTest::browserFields()
{
    QFETCH(DesktopBrowser, browser);
    QFETCH(int, field);
    QFETCH(QString, text);
    QFETCH(int, maxLength);
    QFETCH(QString, suggestion);
    QFETCH(int, pasteCut);
    QFETCH(bool, written);
    if (QStandardPaths::findExecutable(browser.program).isEmpty())
        QSKIP("browser not installed (scripts/install-deps.sh)");
    QTemporaryDir profile;
    quint64 window = 0;
    const auto app =
        startBrowser(browser, profile, writeFieldPage(profile, text, PageField(field), maxLength), &window);
    QVERIFY2(window, "the browser's window did not appear");

    // The whole field as the bus reads it, before and after. On a loaded machine the page's
    // accessible tree comes well after the window: wait until the bus shows the field's text.
    const auto wholeField = [] {
        return probeOnce({QStringLiteral("--value")}).toObject().value(QStringLiteral("value")).toString();
    };
    QString before;
    (void)pollUntil(
        [&] {
            activateWindow(window);
            before = wholeField();
            return DefaultTextInjectionService::visibleText(before) == text;
        },
        std::chrono::milliseconds(browser.startMs), std::chrono::milliseconds(500));
    QCOMPARE(DefaultTextInjectionService::visibleText(before), text);
    const qsizetype at = text.indexOf(QStringLiteral("brave"));
    QStringList select{QStringLiteral("ctrl+Home")};
    for (qsizetype i = graphemeCount(text.left(at)); i > 0; --i)
        select << QStringLiteral("Right");
    for (int i = 0; i < 5; ++i)
        select << QStringLiteral("shift+Right");
    keys(select);
    // The keys reach the page's field some time after xdotool sent them.
    const auto selected = [] { return probeOnce().toObject().value(QStringLiteral("text")).toString(); };
    QString selection;
    (void)pollUntil([&] { return (selection = selected()) == QStringLiteral("brave"); }, std::chrono::seconds(10),
                    std::chrono::milliseconds(250));
    QCOMPARE(selection, QStringLiteral("brave"));

    QStringList args{QStringLiteral("--inject"), suggestion};
    if (pasteCut > 0)
        args << QStringLiteral("--paste-cut") << QString::number(pasteCut);
    const QJsonObject result = injectThroughProbe(args);
    // The page may still be taking the write (or its undo): read until it shows what it should.
    const QString expectedAfter =
        written ? DefaultTextInjectionService::visibleText(QString(text).replace(at, 5, suggestion))
                : DefaultTextInjectionService::visibleText(before);
    QString after;
    (void)pollUntil([&] { return DefaultTextInjectionService::visibleText(after = wholeField()) == expectedAfter; },
                    std::chrono::seconds(10), std::chrono::milliseconds(300));
    if (written) {
        QVERIFY2(result.value(QStringLiteral("injected")).toBool(),
                 qPrintable(result.value(QStringLiteral("error")).toString()));
        QCOMPARE(DefaultTextInjectionService::visibleText(after),
                 DefaultTextInjectionService::visibleText(QString(text).replace(at, 5, suggestion)));
    } else {
        QCOMPARE(result.value(QStringLiteral("injected")).toBool(true), false);
        QCOMPARE(result.value(QStringLiteral("error")).toString(),
                 QStringLiteral("Failed to inject text into element"));
        QCOMPARE(after, before);
    }
}

QTEST_MAIN(DesktopTest)
#include "tst_desktop.moc"
