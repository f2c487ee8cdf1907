// The monitor's pass by itself over the fake layer, without the monitor around it: what each pass
// reads and concludes from what the last one left, and what stands without a read.
#include "MonitorFixture.h"
#include "accessibility/MonitorPass.h"

#include <QTest>

using namespace qw;
using namespace qw::test;

namespace {
constexpr int silenceLimit = 3;

struct PassBench {
    MonitorFixture f;
    Platform platform = f.fakes.platform(&f.sleeper);
    QList<AXElement> looked; // what the pass said it looks at, in turn
    MonitorPass pass{platform,
                     &f.sleeper,
                     &f.registry,
                     PassDecision::Limits{silenceLimit, silenceLimit},
                     [](const AXElement &e) { return ax::selectionNoticeSerial(e); },
                     [this](const AXElement &e) { looked.append(e); }};
    bool published = false;

    PassBench()
    {
        f.fakes.ax->selectionNotices = 0;
        f.fakes.ax->quirks = ToolkitQuirks{}; // a toolkit that announces every move
    }
    // One pass, as the monitor runs it; what it concluded, and what it holds after.
    QString runPass()
    {
        MonitorPass::Run run;
        run.front = f.fakes.workspace->activeApplication();
        QString result;
        if (pass.standsBeforeLookup(run, published)) {
            result = QStringLiteral("stood");
        } else {
            const MonitorPass::Outcome outcome = pass.examine(run, pass.lookUp(run), published);
            switch (outcome.kind) {
            case MonitorPass::Outcome::Kind::stands: result = QStringLiteral("stands"); break;
            case MonitorPass::Outcome::Kind::cleared:
                result = QStringLiteral("cleared");
                published = false;
                break;
            case MonitorPass::Outcome::Kind::detected:
                result = QStringLiteral("detected ") + outcome.info.text;
                published = true;
                break;
            }
        }
        return result + (pass.holdsSelection()    ? QStringLiteral("|held")
                         : pass.holdsUnselected() ? QStringLiteral("|unselected")
                                                  : QStringLiteral("|nothing"));
    }
    void change(const QString &what)
    {
        const auto notice = [&] { ++*f.fakes.ax->selectionNotices; };
        if (what == QLatin1String("notice")) {
            notice();
        } else if (what == QLatin1String("move")) {
            f.field->text(QStringLiteral("hello brave world"), {0, 5});
            notice();
        } else if (what == QLatin1String("move silently")) {
            f.field->text(QStringLiteral("hello brave world"), {0, 5});
        } else if (what == QLatin1String("deselect")) {
            f.field->text(QStringLiteral("hello brave world"), {3, 0});
            notice();
        } else if (what == QLatin1String("select")) {
            f.field->text(QStringLiteral("hello brave world"), {12, 5});
            notice();
        }
    }
};
} // namespace

class PassTest : public QObject {
    Q_OBJECT
private slots:
    void passesFollowWhatTheLastConcluded_data();
    void passesFollowWhatTheLastConcluded();
    void noElementLeavesNothingToStandOn();
};

void PassTest::passesFollowWhatTheLastConcluded_data()
{
    QTest::addColumn<QStringList>("changes"); // before each pass after the first: "-" for none
    QTest::addColumn<QStringList>("passes");  // what each pass concluded|what it holds after
    const QString first = QStringLiteral("detected brave|held");
    // Read once more where it was published, while what moves it is listened to: from then on
    // its application's silence proves it stays.
    const QString read = QStringLiteral("stands|held");
    const QString stood = QStringLiteral("stood|held");
    QTest::newRow("a held selection stands on its silence")
        << QStringList{"-", "-", "-"} << QStringList{first, read, stood, stood};
    QTest::newRow("a notice: read again, the same selection stands")
        << QStringList{"-", "notice", "-"} << QStringList{first, read, read, stood};
    QTest::newRow("moved and announced: detected again")
        << QStringList{"-", "move"} << QStringList{first, read, "detected hello|held"};
    // The silence is trusted for its limit of passes; the next one reads all the same.
    QTest::newRow("moved without a notice: found at the check")
        << QStringList{"-", "move silently", "-", "-", "-"}
        << QStringList{first, read, stood, stood, stood, "detected hello|held"};
    QTest::newRow("held and unmoved: the check finds it standing")
        << QStringList{"-", "-", "-", "-", "-", "-"} << QStringList{first, read, stood, stood, stood, read, stood};
    QTest::newRow("deselected and announced: nothing selected stands")
        << QStringList{"deselect", "-"} << QStringList{first, "cleared|unselected", "stood|unselected"};
    QTest::newRow("selected again after nothing was: detected")
        << QStringList{"deselect", "select"} << QStringList{first, "cleared|unselected", "detected world|held"};
}

void PassTest::passesFollowWhatTheLastConcluded()
{
    QFETCH(QStringList, changes);
    QFETCH(QStringList, passes);
    PassBench b;
    QStringList seen{b.runPass()};
    for (const QString &c : changes) {
        b.change(c);
        seen.append(b.runPass());
    }
    QCOMPARE(seen, passes);
}

// A pass that finds no element clears, tells the monitor it looks at nothing, and leaves
// nothing the next pass could stand on: it looks up again.
void PassTest::noElementLeavesNothingToStandOn()
{
    PassBench b;
    QCOMPARE(b.runPass(), QStringLiteral("detected brave|held"));
    MonitorPass::Run run;
    run.front = b.f.fakes.workspace->activeApplication();
    const MonitorPass::Outcome outcome = b.pass.examine(run, AXElement(), b.published);
    QCOMPARE(outcome.kind, MonitorPass::Outcome::Kind::cleared);
    QVERIFY(!b.looked.isEmpty() && !b.looked.last());
    QVERIFY(!b.pass.holdsSelection() && !b.pass.holdsUnselected());
    b.published = false;
    const int lookups = passes(b.f);
    QCOMPARE(b.runPass(), QStringLiteral("detected brave|held"));
    QCOMPARE(passes(b.f), lookups + 1);
}

QTEST_GUILESS_MAIN(PassTest)
#include "tst_pass.moc"
