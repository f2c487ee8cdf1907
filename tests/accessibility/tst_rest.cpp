// The monitor at rest: a pass that finds what the previous one found publishes nothing and reads
// no text, counted on the fake accessibility layer.
#include "MonitorFixture.h"

#include <QRegularExpression>
#include <QtTest>

using namespace qw;
using namespace qw::test;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(qw::AXRange)

class RestTest : public QObject {
    Q_OBJECT
private slots:
    void unchangedPassesAreQuiet_data();
    void unchangedPassesAreQuiet();
    void silenceIsTrustedOnlyAFewPasses_data();
    void silenceIsTrustedOnlyAFewPasses();
    void silenceOfApplicationsKnownToSelectSilently_data();
    void silenceOfApplicationsKnownToSelectSilently();
};

void RestTest::unchangedPassesAreQuiet_data()
{
    QTest::addColumn<AXRange>("selection");
    QTest::addColumn<QString>("published");   // empty: nothing
    QTest::newRow("selection held") << AXRange{6, 5} << "brave";
    QTest::newRow("nothing selected") << AXRange{6, 0} << "";
}

void RestTest::unchangedPassesAreQuiet()
{
    QFETCH(AXRange, selection);
    QFETCH(QString, published);
    MonitorFixture f;
    f.fakes.trust->trusted = true;
    f.field->text(QStringLiteral("hello brave world"), selection);
    auto m = f.makeManager();
    m->enableMonitoring();
    drainEvents();
    QCOMPARE(m->elementInfo() ? m->elementInfo()->text : QString(), published);

    int notes = 0;
    connect(m.get(), &AccessibilityManagerImpl::objectWillChange, this, [&] { ++notes; });
    f.fakes.ax->calls.clear();
    f.sleeper.advance(1500ms);   // three passes
    QCOMPARE(notes, 0);
    QCOMPARE(f.fakes.ax->calls.filter(QStringLiteral("copy field AXSelectedTextRange")).size(), 3);
    const QStringList textReads = f.fakes.ax->calls.filter(QRegularExpression(QStringLiteral(" (AXValue|AXSelectedText)$")));
    QVERIFY2(textReads.isEmpty(), qPrintable(textReads.join(QLatin1String(", "))));

    // A change is still seen on the next pass: another selection, then the same one moved.
    f.field->text(QStringLiteral("hello brave world"), {0, 5});
    f.sleeper.advance(500ms);
    QVERIFY(notes > 0);
    QCOMPARE(m->elementInfo()->text, QStringLiteral("hello"));
    f.field->selectionBounds(QRectF(300, 200, 50, 20));
    const QRectF before = m->elementInfo()->frame;
    f.sleeper.advance(500ms);
    QCOMPARE(m->elementInfo()->frame.translated(-200, 0), before);
    disconnect(m.get(), nullptr, this, nullptr);
    m->disableMonitoring();
}

void RestTest::silenceIsTrustedOnlyAFewPasses_data()
{
    QTest::addColumn<QString>("change");   // made once nothing has been selected for a while
    QTest::addColumn<int>("passes");       // until the selection is published
    QTest::newRow("selection announced") << "announced" << 1;
    QTest::newRow("focus moved to another field") << "other field" << 1;
    QTest::newRow("selection without a notice") << "silent" << 4;
}

// With nothing selected and no notice from the application, a pass reads nothing; a notice, or
// another element, is read on the next pass. An application that selected without a notice is
// found within a few passes, and is read on every pass from then on.
void RestTest::silenceIsTrustedOnlyAFewPasses()
{
    QFETCH(QString, change);
    QFETCH(int, passes);
    MonitorFixture f;
    f.fakes.trust->trusted = true;
    f.fakes.ax->selectionNotices = 0;
    f.field->text(QStringLiteral("hello brave world"), {6, 0});
    auto m = f.makeManager();
    const int trusted = AccessibilityMonitorIntervals().unannouncedSelectionPasses;
    QCOMPARE(trusted, 3);
    m->enableMonitoring();
    drainEvents();
    QVERIFY(!m->elementInfo());

    // The first pass read; the next ones trust the silence, and then one reads again.
    const auto rangeReads = [&] { return f.fakes.ax->calls.filter(QStringLiteral(" AXSelectedTextRange")).size(); };
    f.fakes.ax->calls.clear();
    f.sleeper.advance(500ms * trusted);
    QCOMPARE(rangeReads(), 0);
    f.sleeper.advance(500ms);
    QCOMPARE(rangeReads(), 1);

    if (change == QLatin1String("announced")) {
        f.field->text(QStringLiteral("hello brave world"), {0, 5});
        ++*f.fakes.ax->selectionNotices;
    } else if (change == QLatin1String("other field")) {
        auto other = f.window->add(QStringLiteral("other"), ax::RoleTextArea);
        other->frame(QRectF(10, 520, 700, 50)).text(QStringLiteral("hello there"), {0, 5});
        other->selectionBounds(QRectF(100, 530, 50, 20));
        f.app->link(ax::FocusedUIElement, other);
    } else {
        f.field->text(QStringLiteral("hello brave world"), {0, 5});
    }
    for (int pass = 1; pass < passes; ++pass) {
        f.sleeper.advance(500ms);
        QVERIFY2(!m->elementInfo(), qPrintable(QStringLiteral("published on pass %1").arg(pass)));
    }
    f.sleeper.advance(500ms);
    QVERIFY(m->elementInfo());
    QCOMPARE(m->elementInfo()->text, QStringLiteral("hello"));

    if (change == QLatin1String("silent")) {
        // Found selecting without a word: its next selection is read on the very next pass.
        f.field->text(QStringLiteral("hello brave world"), {6, 0});
        f.sleeper.advance(500ms);
        QVERIFY(!m->elementInfo());
        f.field->text(QStringLiteral("hello brave world"), {12, 5});
        f.sleeper.advance(500ms);
        QVERIFY(m->elementInfo());
        QCOMPARE(m->elementInfo()->text, QStringLiteral("world"));
    }
    m->disableMonitoring();
}

void RestTest::silenceOfApplicationsKnownToSelectSilently_data()
{
    QTest::addColumn<QString>("application");
    QTest::addColumn<QString>("toolkit");
    QTest::addColumn<QString>("version");
    QTest::addColumn<int>("reads");   // of the selection in the two passes after the first
    QTest::newRow("GTK 3 editor") << "mousepad" << "gtk" << "3.24.38" << 0;
    QTest::newRow("Qt 5 editor") << "FeatherPad" << "Qt" << "5.15.8" << 0;
    QTest::newRow("KTextEditor (KWrite)") << "kwrite" << "Qt" << "5.15.8" << 2;
}

// An application whose toolkit is known to select without a notice is read on every pass from
// the start; the others' silence is trusted.
void RestTest::silenceOfApplicationsKnownToSelectSilently()
{
    QFETCH(QString, application);
    QFETCH(QString, toolkit);
    QFETCH(QString, version);
    QFETCH(int, reads);
    MonitorFixture f;
    f.fakes.trust->trusted = true;
    f.fakes.ax->selectionNotices = 0;
    f.app->name = application;
    f.app->set(ax::Toolkit, toolkit).set(ax::ToolkitVersion, version);
    f.field->text(QStringLiteral("hello brave world"), {6, 0});
    auto m = f.makeManager();
    m->enableMonitoring();
    drainEvents();
    QVERIFY(!m->elementInfo());

    f.fakes.ax->calls.clear();
    f.sleeper.advance(1000ms);
    QCOMPARE(f.fakes.ax->calls.filter(QStringLiteral(" AXSelectedTextRange")).size(), reads);
    // Selected without a notice: the third pass sees it only where silence is not trusted.
    f.field->text(QStringLiteral("hello brave world"), {0, 5});
    f.sleeper.advance(500ms);
    QCOMPARE(m->elementInfo().has_value(), reads > 0);
    m->disableMonitoring();
}

QTEST_GUILESS_MAIN(RestTest)
#include "tst_rest.moc"
