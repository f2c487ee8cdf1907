/*
 * Checks the window placement arithmetic as plain functions from rectangles to rectangles; no
 * window is opened. Coordinates are y up, so a rectangle's y is its bottom edge and a larger y
 * lies higher on the screen. QTest runs each function ending in _data first, then the test of the
 * same name once per row. Two fixed screens standing side by side feed the clamping tests, while
 * the centring rows bring their own visible areas.
 */
#include "app/Placement.h"

#include <QTest>

using namespace qw;
using namespace qw::placement;

Q_DECLARE_METATYPE(std::optional<QRectF>)

namespace {
// The visible area runs from y = 80 to 80 + 795 = 875, so the lowest 80 and the highest 25 units
// are kept free.
const ScreenInfo laptop{QRectF(0, 0, 1440, 900), QRectF(0, 80, 1440, 795)};
const ScreenInfo external{QRectF(1440, 0, 1280, 1024), QRectF(1440, 0, 1280, 1000)};
} // namespace

class PlacementTest : public QObject {
    Q_OBJECT
private slots:
    void clamp_data()
    {
        QTest::addColumn<QRectF>("input");
        QTest::addColumn<bool>("twoScreens");
        QTest::addColumn<QRectF>("expected");
        // An inset of 10 applies inside the visible area: x is at most 1440 - 10 - 50 = 1380, y at
        // most 875 - 10 - 50 = 815.
        QTest::newRow("top right corner") << QRectF(1420, 860, 50, 50) << false << QRectF(1380, 815, 50, 50);
        QTest::newRow("left of the screen, below the dock")
            << QRectF(-40, 40, 50, 50) << false << QRectF(10, 90, 50, 50);
        QTest::newRow("wider than the screen") << QRectF(100, 300, 1500, 60) << false << QRectF(10, 300, 1420, 60);
        QTest::newRow("taller than the screen") << QRectF(100, 300, 60, 900) << false << QRectF(100, 90, 60, 775);
        QTest::newRow("inside stays") << QRectF(500, 400, 230, 50) << false << QRectF(500, 400, 230, 50);
        QTest::newRow("touching the right inset stays")
            << QRectF(1380, 400, 50, 50) << false << QRectF(1380, 400, 50, 50);
        QTest::newRow("touching the bottom inset stays") << QRectF(400, 90, 50, 50) << false << QRectF(400, 90, 50, 50);
        QTest::newRow("one past the right inset moves")
            << QRectF(1381, 400, 50, 50) << false << QRectF(1380, 400, 50, 50);
        QTest::newRow("second screen keeps it there") << QRectF(2700, 500, 50, 50) << true << QRectF(2660, 500, 50, 50);
        // Begins where the visible area ends (1000) but inside the full frame (1024). The screen
        // is thus chosen by its frame; falling back to the main screen would have moved x to 1380.
        QTest::newRow("second screen, under its top edge")
            << QRectF(2000, 1000, 50, 50) << true << QRectF(2000, 940, 50, 50);
        QTest::newRow("on no screen uses the main screen")
            << QRectF(-5000, -5000, 50, 50) << true << QRectF(10, 90, 50, 50);
    }
    void clamp()
    {
        QFETCH(QRectF, input);
        QFETCH(bool, twoScreens);
        QFETCH(QRectF, expected);
        QList<ScreenInfo> screens{laptop};
        if (twoScreens)
            screens.append(external);
        QCOMPARE(clampToScreen(input, screens, laptop), expected);
    }

    void clampWithoutAnyScreenLeavesTheRectangle()
    {
        const QRectF r(-40, 40, 50, 50);
        QCOMPARE(clampToScreen(r, {}, std::nullopt), r);
        // A rectangle on no listed screen and no main screen: unchanged as well.
        QCOMPARE(clampToScreen(QRectF(-5000, 0, 50, 50), {laptop}, std::nullopt), QRectF(-5000, 0, 50, 50));
    }

    void actionFrameMinimum_data()
    {
        QTest::addColumn<QSizeF>("measured");
        QTest::addColumn<QSizeF>("expected");
        QTest::newRow("small menu") << QSizeF(30, 20) << QSizeF(50, 50);
        // Width and height are raised to 50 separately: 20 becomes 50, 230 stays.
        QTest::newRow("wide menu") << QSizeF(230, 20) << QSizeF(230, 50);
        QTest::newRow("large menu") << QSizeF(250, 180) << QSizeF(250, 180);
    }
    void actionFrameMinimum()
    {
        QFETCH(QSizeF, measured);
        QFETCH(QSizeF, expected);
        const QRectF frame = actionFrame(QPointF(300, 200), measured);
        QCOMPARE(frame.topLeft(), QPointF(300, 200)); // the lower-left corner in the y-up convention
        QCOMPARE(frame.size(), expected);
    }

    void overlayCoversTheSelection() { QCOMPARE(overlayFrame(QRectF(-30, 870, 200, 20)), QRectF(-30, 870, 200, 20)); }

    void centring_data()
    {
        QTest::addColumn<std::optional<QRectF>>("visible");
        QTest::addColumn<QRectF>("expected");
        // With no screen the window is centred on (960, 540), the middle of a 1920 by 1080 area at
        // the origin.
        QTest::newRow("no main screen") << std::optional<QRectF>() << QRectF(510, 240, 900, 600);
        // x = (1440 - 900) / 2 = 270 and y = 25 + (875 - 600) / 2 = 162.5, with no rounding to
        // whole units.
        QTest::newRow("laptop with menu bar")
            << std::optional<QRectF>(QRectF(0, 25, 1440, 875)) << QRectF(270, 162.5, 900, 600);
        QTest::newRow("smaller than the window")
            << std::optional<QRectF>(QRectF(0, 0, 800, 500)) << QRectF(-50, -50, 900, 600);
        QTest::newRow("second screen") << std::optional<QRectF>(QRectF(1440, 0, 1280, 1000))
                                       << QRectF(1630, 200, 900, 600);
    }
    void centring()
    {
        QFETCH(std::optional<QRectF>, visible);
        QFETCH(QRectF, expected);
        QCOMPARE(centredMainFrame(visible), expected);
    }
};

QTEST_GUILESS_MAIN(PlacementTest)
#include "tst_placement.moc"
