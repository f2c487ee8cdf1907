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

QTEST_GUILESS_MAIN(RestTest)
#include "tst_rest.moc"
