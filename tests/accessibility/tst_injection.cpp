#include "MonitorFixture.h"
#include "accessibility/AccessibilityError.h"
#include "accessibility/TextInjectionService.h"
#include "support/LogCapture.h"

#include <QtTest>

using namespace qw;
using namespace qw::test;
using namespace std::chrono_literals;

namespace {
// What a focused field does with synthetic Ctrl+A / Ctrl+V, unless told to ignore them.
void wirePaste(MonitorFixture &f, bool pasteHasEffect)
{
    auto selectAll = std::make_shared<bool>(false);
    f.fakes.keys->onStroke = [&f, selectAll, pasteHasEffect](const FakeKeySynthesizer::Stroke &s) {
        if (!pasteHasEffect)
            return;
        if (s.key == KeySynthesizer::keyA) {
            *selectAll = true;
            return;
        }
        const QString pasted = f.fakes.pasteboard->text();
        QString value = f.field->textValue();
        AXRange sel{value.size(), 0};
        const auto range = f.field->attributes.value(ax::SelectedTextRange);   // a copy: keep it alive
        if (const AXRange *r = valueAs<AXRange>(range))
            sel = *r;
        if (*selectAll)
            sel = {0, value.size()};
        value.replace(sel.location, sel.length, pasted);
        f.field->text(value, {sel.location + pasted.size(), 0});
        *selectAll = false;
    };
}

// Runs the injection on virtual time; gives the error code thrown, or -1.
int inject(MonitorFixture &f, DefaultTextInjectionService &service, const QString &text,
           const std::optional<ElementInfo> &info)
{
    bool done = false;
    int code = -1;
    auto run = [&]() -> QCoro::Task<> {
        try {
            co_await service.injectText(text, info);
        } catch (const AccessibilityError &e) {
            code = e.code();
        }
        done = true;
    };
    run();
    for (int i = 0; !done && i < 1000; ++i)
        if (!f.sleeper.advanceToNext())
            drainEvents();
    return done ? code : -2;
}

ElementInfo infoFor(const QString &bundleId, bool selection)
{
    return ElementInfo{QStringLiteral("brave"), QStringLiteral("App"), bundleId, QRectF(0, 0, 10, 10), std::nullopt,
                       selection};
}

using Strokes = QList<FakeKeySynthesizer::Stroke>;
const FakeKeySynthesizer::Stroke ctrlA{KeySynthesizer::keyA, KeySynthesizer::commandModifier};
const FakeKeySynthesizer::Stroke ctrlV{KeySynthesizer::keyV, KeySynthesizer::commandModifier};
} // namespace

Q_DECLARE_METATYPE(Strokes)

class InjectionTest : public QObject {
    Q_OBJECT
private slots:
    void strategies_data();
    void strategies();
    void withoutDescription();
    void unknownApplication();
    void staleOrProtectedElement();
    void clipboardRestored_data();
    void clipboardRestored();
    void focusOnlyWhenNeeded();
    void selectAllCountsUtf16();
};

void InjectionTest::strategies_data()
{
    QTest::addColumn<bool>("browser");
    QTest::addColumn<bool>("selection");
    QTest::addColumn<QStringList>("failing");   // "selectedText", "value", "keys", "pasteIgnored", "valueRead"
    QTest::addColumn<QString>("step");          // log line of the step that wrote; "" = error thrown
    QTest::addColumn<QString>("textAfter");
    QTest::addColumn<Strokes>("strokes");
    QTest::addColumn<QString>("fallbackLine");  // a failure line expected on the way, or ""

    const QString hi = QStringLiteral("hello hi world");
    const QString orig = QStringLiteral("hello brave world");
    QTest::newRow("selection: attribute") << false << true << QStringList{}
        << "Replaced selected text via kAXSelectedTextAttribute" << hi << Strokes{} << "";
    QTest::newRow("selection: attribute fails, paste") << false << true << QStringList{"selectedText"}
        << "Replaced selected text via clipboard paste" << hi << Strokes{ctrlV}
        << "Direct selected text failed (-25204), trying clipboard";
    QTest::newRow("selection: paste changes nothing") << false << true << QStringList{"selectedText", "pasteIgnored"}
        << "" << orig << Strokes{ctrlV} << "Paste did not change the field";
    QTest::newRow("selection: keys not posted") << false << true << QStringList{"selectedText", "keys"}
        << "" << orig << Strokes{} << "";
    QTest::newRow("browser selection: paste") << true << true << QStringList{}
        << "Browser: Replaced selected text via clipboard paste" << hi << Strokes{ctrlV} << "";
    QTest::newRow("browser selection: paste ignored, attribute") << true << true << QStringList{"pasteIgnored"}
        << "Browser: Replaced selected text via kAXSelectedTextAttribute" << hi << Strokes{ctrlV} << "";
    QTest::newRow("browser selection: all fail") << true << true << QStringList{"keys", "selectedText"}
        << "" << orig << Strokes{} << "";
    QTest::newRow("value: attribute") << false << false << QStringList{}
        << "Injected via kAXValueAttribute" << "hi" << Strokes{} << "";
    QTest::newRow("value: select-all replace") << false << false << QStringList{"value"}
        << "Injected via select-all-replace" << "hi" << Strokes{}
        << "Direct value failed (-25204), trying select-all strategy";
    QTest::newRow("value: paste with select-all") << false << false << QStringList{"value", "selectedText"}
        << "Injected via clipboard paste" << "hi" << Strokes{ctrlA, ctrlV} << "";
    QTest::newRow("value: unreadable field, paste counts") << false << false
        << QStringList{"value", "selectedText", "valueRead", "pasteIgnored"}
        << "Injected via clipboard paste" << orig << Strokes{ctrlA, ctrlV} << "";
    QTest::newRow("value: all fail") << false << false << QStringList{"value", "selectedText", "keys"}
        << "" << orig << Strokes{} << "";
    QTest::newRow("browser value: paste") << true << false << QStringList{}
        << "Browser: Injected via clipboard paste" << "hi" << Strokes{ctrlA, ctrlV} << "";
    QTest::newRow("browser value: attribute") << true << false << QStringList{"keys"}
        << "Browser: Injected via kAXValueAttribute" << "hi" << Strokes{} << "";
    QTest::newRow("browser value: select-all replace") << true << false << QStringList{"keys", "value"}
        << "Browser: Injected via select-all-replace" << "hi" << Strokes{} << "";
    QTest::newRow("browser value: all fail") << true << false << QStringList{"keys", "value", "selectedText"}
        << "" << orig << Strokes{} << "";
}

void InjectionTest::strategies()
{
    QFETCH(bool, browser);
    QFETCH(bool, selection);
    QFETCH(QStringList, failing);
    QFETCH(QString, step);
    QFETCH(QString, textAfter);
    QFETCH(Strokes, strokes);
    QFETCH(QString, fallbackLine);

    MonitorFixture f;
    const QString bundleId = browser ? QStringLiteral("org.mozilla.firefox") : QStringLiteral("org.xfce.mousepad");
    f.fakes.workspace->apps.first().bundleIdentifier = bundleId;
    wirePaste(f, !failing.contains(QLatin1String("pasteIgnored")));
    if (failing.contains(QLatin1String("selectedText")))
        f.field->failWrite(ax::SelectedText);
    if (failing.contains(QLatin1String("value")))
        f.field->failWrite(ax::Value);
    if (failing.contains(QLatin1String("valueRead")))
        f.field->failRead(ax::Value);
    f.fakes.keys->fails = failing.contains(QLatin1String("keys"));

    LogCapture log;
    DefaultTextInjectionService service(nullptr, f.fakes.platform(&f.sleeper));
    const int code = inject(f, service, QStringLiteral("hi"), infoFor(bundleId, selection));
    const QStringList lines = log.linesOf(QStringLiteral("TextInjectionService"));
    if (step.isEmpty()) {
        QCOMPARE(code, int(AccessibilityError::failedToInjectText));
        QVERIFY(!lines.contains(QStringLiteral("Text injection completed successfully")));
    } else {
        QCOMPARE(code, -1);
        QVERIFY2(lines.contains(step), qPrintable(lines.join(QLatin1String(" | "))));
        QCOMPARE(service.lastSucceededStep(), step);
        QCOMPARE(lines.last(), QStringLiteral("Text injection completed successfully"));
    }
    if (!failing.contains(QLatin1String("valueRead")))
        QCOMPARE(f.field->textValue(), textAfter);
    QCOMPARE(f.fakes.keys->posted, strokes);
    if (!fallbackLine.isEmpty())
        QVERIFY2(lines.contains(fallbackLine), qPrintable(lines.join(QLatin1String(" | "))));
    QCOMPARE(lines.first(), QStringLiteral("Starting text injection, text length: 2"));
    QVERIFY(lines.contains(QStringLiteral("Activated application: Mousepad")));
}

void InjectionTest::withoutDescription()
{
    MonitorFixture f;
    f.field->set(ax::Focused, true);
    DefaultTextInjectionService service(nullptr, f.fakes.platform(&f.sleeper));
    QCOMPARE(inject(f, service, QStringLiteral("new"), std::nullopt), -1);
    QCOMPARE(service.lastSucceededStep(), QStringLiteral("Injected via kAXValueAttribute"));
    QCOMPARE(f.field->textValue(), QStringLiteral("new"));
    QCOMPARE(f.fakes.workspace->calls, QStringList({QStringLiteral("unhide Mousepad"), QStringLiteral("activate Mousepad")}));
}

void InjectionTest::unknownApplication()
{
    MonitorFixture f;
    LogCapture log;
    DefaultTextInjectionService service(nullptr, f.fakes.platform(&f.sleeper));
    bool done = false;
    int code = -1;
    auto run = [&]() -> QCoro::Task<> {
        try {
            co_await service.injectText(QStringLiteral("x"), infoFor(QStringLiteral("com.example.gone"), true));
        } catch (const AccessibilityError &e) {
            code = e.code();
        }
        done = true;
    };
    run();
    QVERIFY(done);   // no pause at all: nothing was activated
    QCOMPARE(code, int(AccessibilityError::failedToGetFocusedElement));
    const QStringList lines = log.linesOf(QStringLiteral("TextInjectionService"));
    QVERIFY(lines.contains(QStringLiteral("Target application not found")));
    QCOMPARE(lines.last(), QStringLiteral("Could not get focused element in target application"));
}

namespace {
class FixedProvider final : public FocusedElementProvider {
public:
    explicit FixedProvider(AXElement e) : element(std::move(e)) {}
    AXElement focusedElementInFrontmostApplication() override { return element; }
    AXElement focusedElementInApplication(const QString &) override { return element; }
    AXElement element;
};
} // namespace

void InjectionTest::staleOrProtectedElement()
{
    MonitorFixture f;
    f.field->failPid();
    DefaultTextInjectionService stale(std::make_unique<FixedProvider>(f.fakes.ax->reference(f.field)),
                                      f.fakes.platform(&f.sleeper));
    QCOMPARE(inject(f, stale, QStringLiteral("x"), infoFor(QStringLiteral("org.xfce.mousepad"), true)),
             int(AccessibilityError::invalidUIElement));

    MonitorFixture g;
    g.field->set(ax::Role, ax::RoleSecureTextField);
    wirePaste(g, true);
    DefaultTextInjectionService secret(nullptr, g.fakes.platform(&g.sleeper));
    QCOMPARE(inject(g, secret, QStringLiteral("x"), infoFor(QStringLiteral("org.xfce.mousepad"), true)),
             int(AccessibilityError::failedToInjectText));
    QVERIFY(g.fakes.ax->writes().isEmpty());
    QVERIFY(g.fakes.keys->posted.isEmpty());
}

void InjectionTest::clipboardRestored_data()
{
    QTest::addColumn<bool>("startEmpty");
    QTest::addColumn<bool>("copyMeanwhile");
    QTest::newRow("text and image come back") << false << false;
    QTest::newRow("an empty clipboard stays empty") << true << false;
    QTest::newRow("a copy made meanwhile is kept") << false << true;
}

void InjectionTest::clipboardRestored()
{
    QFETCH(bool, startEmpty);
    QFETCH(bool, copyMeanwhile);
    MonitorFixture f;
    f.field->failWrite(ax::SelectedText);
    wirePaste(f, true);
    const PasteboardSnapshot before{{{QStringLiteral("text/plain"), QByteArray("mine")},
                                     {QStringLiteral("image/png"), QByteArray("\x89PNG fake", 9)}}};
    if (!startEmpty)
        f.fakes.pasteboard->contents = before;
    DefaultTextInjectionService service(nullptr, f.fakes.platform(&f.sleeper));
    QCOMPARE(inject(f, service, QStringLiteral("hi"), infoFor(QStringLiteral("org.xfce.mousepad"), true)), -1);
    QCOMPARE(f.fakes.pasteboard->text(), QStringLiteral("hi"));   // restored only later
    if (copyMeanwhile)
        f.fakes.pasteboard->setText(QStringLiteral("copied later"));
    f.sleeper.advance(499ms);
    QCOMPARE(f.fakes.pasteboard->text(), copyMeanwhile ? QStringLiteral("copied later") : QStringLiteral("hi"));
    f.sleeper.advance(1ms);
    if (copyMeanwhile)
        QCOMPARE(f.fakes.pasteboard->text(), QStringLiteral("copied later"));
    else if (startEmpty)
        QVERIFY(f.fakes.pasteboard->contents.isEmpty());
    else
        QCOMPARE(f.fakes.pasteboard->contents.items, before.items);
}

void InjectionTest::focusOnlyWhenNeeded()
{
    MonitorFixture f;
    LogCapture log;
    DefaultTextInjectionService service(nullptr, f.fakes.platform(&f.sleeper));
    inject(f, service, QStringLiteral("hi"), infoFor(QStringLiteral("org.xfce.mousepad"), true));
    QVERIFY(f.fakes.ax->writes().contains(QStringLiteral("set field AXFocused")));
    QVERIFY(log.contains(QStringLiteral("Element focused successfully")));

    MonitorFixture g;
    g.field->set(ax::Focused, true);
    DefaultTextInjectionService again(nullptr, g.fakes.platform(&g.sleeper));
    inject(g, again, QStringLiteral("hi"), infoFor(QStringLiteral("org.xfce.mousepad"), true));
    QCOMPARE(g.fakes.ax->writes(), QStringList{QStringLiteral("set field AXSelectedText")});
    QCOMPARE(g.field->textValue(), QStringLiteral("hello hi world"));
}

void InjectionTest::selectAllCountsUtf16()
{
    MonitorFixture f;
    f.field->text(QStringLiteral("\U0001F600"), {0, 0});
    f.field->failWrite(ax::Value);
    DefaultTextInjectionService service(nullptr, f.fakes.platform(&f.sleeper));
    QCOMPARE(inject(f, service, QStringLiteral("ok"), infoFor(QStringLiteral("org.xfce.mousepad"), false)), -1);
    QCOMPARE(service.lastSucceededStep(), QStringLiteral("Injected via select-all-replace"));
    QCOMPARE(f.field->textValue(), QStringLiteral("ok"));
    QVERIFY(f.fakes.ax->writes().contains(QStringLiteral("set field AXSelectedTextRange")));
}

QTEST_GUILESS_MAIN(InjectionTest)
#include "tst_injection.moc"
