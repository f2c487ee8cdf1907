/*
 * Checks the status bar item and the About window. The tests that need an item build it on a
 * FakeSleeper, so the delayed change of icon comes when the test advances the time, not after a
 * real wait. Icons are told apart by cache key, not by their pixels.
 */
#include "app/StatusItem.h"
#include "support/FakeSleeper.h"
#include "support/LogCapture.h"
#include "ui/kit/AboutWindow.h"

#include <QMenu>
#include <QSystemTrayIcon>
#include <QtTest>

using namespace qw;
using namespace std::chrono_literals;

class StatusTest : public QObject {
    Q_OBJECT
private slots:
    void menuEntriesInOrder()
    {
        test::FakeSleeper sleeper;
        int opened = 0;
        StatusItem item(sleeper, [&] { ++opened; });
        const QList<QAction *> actions = item.menu()->actions();
        QCOMPARE(actions.size(), 5);
        QCOMPARE(actions[0]->text(), QStringLiteral("Show QuillderWaven"));
        QVERIFY(actions[1]->isSeparator());
        QCOMPARE(actions[2]->text(), QStringLiteral("About QuillderWaven"));
        QVERIFY(actions[2]->shortcut().isEmpty());
        QVERIFY(actions[3]->isSeparator());
        QCOMPARE(actions[4]->text(), QStringLiteral("Quit QuillderWaven"));
        QCOMPARE(item.trayIcon()->toolTip(), QStringLiteral("QuillderWaven"));
        // The callback has to run inside trigger(): the count is read straight after, with no
        // event loop in between.
        actions[0]->trigger();
        QCOMPARE(opened, 1);
    }

    void imageReplacesTheTextAfterATenthOfASecond()
    {
        test::LogCapture log;
        test::FakeSleeper sleeper;
        StatusItem item(sleeper, {});
        const qint64 textIcon = item.trayIcon()->icon().cacheKey();
        sleeper.advance(99ms);
        QCOMPARE(item.trayIcon()->icon().cacheKey(), textIcon);
        // 99 + 1 = 100 ms: a swap due later than this fails below, one due by 99 ms has already
        // failed above.
        sleeper.advance(1ms);
        QVERIFY(item.trayIcon()->icon().cacheKey() != textIcon);
        QVERIFY(log.contains(QStringLiteral("Status bar item created successfully with image")));
    }

    void aboutWindow()
    {
        // It lives on the stack, so it must not be closed here: WA_DeleteOnClose would have Qt
        // delete it.
        kit::AboutWindow about;
        QCOMPARE(about.windowTitle(), QStringLiteral("About QuillderWaven"));
        QCOMPARE(about.size(), QSize(400, 400));
        QVERIFY(about.testAttribute(Qt::WA_DeleteOnClose));
        QVERIFY(kit::AboutWindow::versionString().endsWith(QLatin1Char(')')));
    }
};

QTEST_MAIN(StatusTest)
#include "tst_status.moc"
