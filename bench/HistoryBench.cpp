// qw-bench-history --records N [--timeout-ms T]: the history page opened over a store holding N
// suggestions, all of them already stored (the backend's count is N, so no page is requested).
// Measures the time from showing the page until its first 20 cards are painted (the page is
// tall enough for 20 of them) and how much the resident memory grew meanwhile. Run one size per
// process, so that the growth is that size's alone. Then scrolls to the end of the list again
// and again until the 1,000th card is in it: each scroll brings one page (fetched from the
// store, added and laid out with the rest); the time of each, from the scroll until the list is
// painted again, and the main thread's processor time meanwhile (less swayed by the machine's
// load than the time on the clock); each page as [cards, ms, processor ms]. Then 50 steps of
// the wheel (60 px) back up: the time until each is painted, and the processor time. Prints one
// JSON line with the load average (/proc/loadavg) taken when the figures were.
#include "BenchCommon.h"

#include "core/Keychain.h"
#include "ui/DashboardFakes.h"
#include "ui/pages/SuggestionsView.h"

#include <QApplication>
#include <QAbstractScrollArea>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QScrollBar>

#include <ctime>

using namespace qw;

namespace {
constexpr int cardsPainted = 20;
constexpr int pageWidth = 900;
constexpr int tallEnoughFor20Cards = 3600;
constexpr int scrolledTo = 1000;
constexpr int wheelStep = 60;
constexpr int wheelSteps = 50;

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("records"), QStringLiteral("stored suggestions"), QStringLiteral("N"),
                      QStringLiteral("10000")});
    parser.addOption(
        {QStringLiteral("timeout-ms"), QStringLiteral("give up after"), QStringLiteral("T"), QStringLiteral("120000")});
    parser.process(app);
    const int records = parser.value(QStringLiteral("records")).toInt();
    const qint64 timeoutMs = parser.value(QStringLiteral("timeout-ms")).toLongLong();

    test::DashboardFixture f;
    QList<Suggestion> all;
    for (int i = 0; i < records; ++i) {
        Suggestion s = test::historyItem(i);
        s.model.uuid = QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
        s.model.originalText = QStringLiteral("the quarterly report needs a clearer summary, draft %1").arg(i);
        s.model.suggestedText = QStringLiteral("The quarterly report needs a clearer summary (draft %1).").arg(i);
        all.append(s);
        if (all.size() == 5000 || i == records - 1) {
            test::awaitTask(f.store->insertAll(all));
            all.clear();
        }
    }
    f.suggestions->groupCount = records;
    ViewEnvironment env = f.env();
    env.sleeper = nullptr; // real time: nothing waits on it when everything is stored

    // Fonts, icons and the window system set up once before the figures are taken.
    {
        QWidget warm;
        warm.resize(200, 200);
        warm.show();
        QCoreApplication::processEvents();
        warm.repaint();
    }
    QCoreApplication::processEvents();
    const qint64 rssBefore = bench::residentKiB(QCoreApplication::applicationPid());

    QElapsedTimer timer;
    timer.start();
    SuggestionsView view(env);
    view.resize(pageWidth, tallEnoughFor20Cards);
    view.show();
    const int wanted = std::min(cardsPainted, records);
    bool done = false;
    while (!done && timer.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        done = view.shownArea() == QStringLiteral("list") && view.shownCards() >= wanted;
    }
    if (done)
        view.repaint(); // paints what is in view now, at once
    const double ms = timer.nsecsElapsed() / 1e6;
    const qint64 rssAfter = bench::residentKiB(QCoreApplication::applicationPid());

    // Page after page to the 1,000th card, as a person scrolling to the end of the list.
    QList<double> pageTimes, pageCpu;
    QJsonArray pages;
    QElapsedTimer scrolling;
    scrolling.start();
    QScrollBar *bar = view.scrollArea()->verticalScrollBar();
    const int scrollWanted = std::min(scrolledTo, records);
    while (done && view.shownCards() < scrollWanted && scrolling.elapsed() < timeoutMs) {
        const int before = view.shownCards();
        QElapsedTimer page;
        page.start();
        const double cpuBefore = threadCpuMs();
        bar->setValue(bar->maximum());
        while (view.shownCards() == before && page.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (view.shownCards() == before)
            break;                         // no page came
        QCoreApplication::processEvents(); // the list's layout of its rows, posted
        view.repaint();
        const double ms = page.nsecsElapsed() / 1e6;
        const double cpuMs = threadCpuMs() - cpuBefore;
        pageTimes.append(ms);
        pageCpu.append(cpuMs);
        pages.append(QJsonArray{view.shownCards(), ms, cpuMs});
    }

    // Then steps of the wheel back up the list (60 px each): the time until the list has
    // painted what the step brought into view, and the main thread's processor time.
    QList<double> stepTimes, stepCpu;
    for (int step = 0; done && step < wheelSteps && bar->value() > 0; ++step) {
        QCoreApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        const double cpuBefore = threadCpuMs();
        bar->setValue(bar->value() - wheelStep);
        QCoreApplication::processEvents(); // the repaint it posted
        stepTimes.append(clock.nsecsElapsed() / 1e6);
        stepCpu.append(threadCpuMs() - cpuBefore);
    }

    QJsonObject out{{QStringLiteral("records"), records},
                    {QStringLiteral("loadAverage"), bench::loadAverage()},
                    {QStringLiteral("rssGrowthMiB"), (rssAfter - rssBefore) / 1024.0}};
    if (done)
        out.insert(QStringLiteral("firstCardsPaintedMs"), ms);
    else
        out.insert(QStringLiteral("timedOutMs"), double(timeoutMs));
    out.insert(QStringLiteral("scroll"),
               QJsonObject{{QStringLiteral("cardsReached"), view.shownCards()},
                           {QStringLiteral("pages"), pages},
                           {QStringLiteral("pageMedianMs"), bench::percentile(pageTimes, 0.5)},
                           {QStringLiteral("pageP95Ms"), bench::percentile(pageTimes, 0.95)},
                           {QStringLiteral("pageMaxMs"), bench::percentile(pageTimes, 1.0)},
                           {QStringLiteral("pageCpuMedianMs"), bench::percentile(pageCpu, 0.5)},
                           {QStringLiteral("loadAverage"), bench::loadAverage()}});
    out.insert(QStringLiteral("wheel"),
               QJsonObject{{QStringLiteral("steps"), int(stepTimes.size())},
                           {QStringLiteral("stepPx"), wheelStep},
                           {QStringLiteral("stepMedianMs"), bench::percentile(stepTimes, 0.5)},
                           {QStringLiteral("stepCpuMedianMs"), bench::percentile(stepCpu, 0.5)},
                           {QStringLiteral("loadAverage"), bench::loadAverage()}});
    bench::printJson(out);
    return 0;
}
