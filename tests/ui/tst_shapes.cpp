// The kit's corner shapes, edge borders and the loading overlay.
#include "ui/kit/LoadingOverlay.h"
#include "ui/kit/Shapes.h"

#include <QTest>

using namespace qw::kit;

// Every private slot without the _data suffix runs as a test of its own. A slot named after it
// with _data runs first and supplies the rows, so renaming one of the two breaks the pair.
class ShapesTest : public QObject {
    Q_OBJECT
private slots:
    void cornerSet()
    {
        // The raw value is a bit set: four separate corner bits, 1 + 2 + 4 + 8, add up to 15.
        QCOMPARE(RectCorner::allCorners().rawValue, 15);
        QCOMPARE(RectCorner::topLeft() | RectCorner::topRight() | RectCorner::bottomLeft() | RectCorner::bottomRight(),
                 RectCorner::allCorners());
        RectCorner c = RectCorner::topLeft();
        c.insert(RectCorner::bottomRight());
        QVERIFY(c.contains(RectCorner::bottomRight()) && !c.contains(RectCorner::topRight()));
        QVERIFY(c.isSubset(RectCorner::allCorners()) && c.isDisjoint(RectCorner::topRight()));
        c.remove(RectCorner::topLeft());
        QCOMPARE(c, RectCorner::bottomRight());
        // Symmetric difference clears a bit that both sides hold: 15 ^ 1 = 14, which also pins
        // topLeft to bit 1.
        QCOMPARE((RectCorner::allCorners() ^ RectCorner::topLeft()).rawValue, 14);
    }

    void roundedCorners_data()
    {
        // QFETCH must name the column's exact type, hence the qint64 casts around the plain
        // literals in the rows.
        QTest::addColumn<qint64>("corners");
        QTest::addColumn<qreal>("radius");
        QTest::addColumn<QString>("rounded"); // which corners are cut: tl tr br bl
        QTest::newRow("all, 12") << qint64(15) << 12.0 << QStringLiteral("1111");
        QTest::newRow("none") << qint64(0) << 12.0 << QStringLiteral("0000");
        QTest::newRow("radius 0") << qint64(15) << 0.0 << QStringLiteral("0000");
        QTest::newRow("top left and bottom right") << qint64(1 | 4) << 12.0 << QStringLiteral("1010");
    }
    void roundedCorners()
    {
        QFETCH(qint64, corners);
        QFETCH(qreal, radius);
        QFETCH(QString, rounded);
        const QRectF r(0, 0, 100, 60);
        const QPainterPath path = specificRoundedCornerRectangle(r, radius, RectCorner{corners});
        // Probes lie one unit inside each corner, in the same clockwise order as the digits of
        // "rounded". A square corner contains its probe. At radius 12 the arc's centre is (12,
        // 12), about 15.6 away from (1, 1), so a rounded corner leaves the probe outside.
        const QList<QPointF> nearCorners{{1, 1}, {99, 1}, {99, 59}, {1, 59}};
        for (int i = 0; i < 4; ++i)
            QCOMPARE(!path.contains(nearCorners[i]), rounded[i] == QLatin1Char('1'));
        QVERIFY(path.contains(QPointF(50, 30)));
        // A rounded corner is an arc of the radius: its middle lies on the circle.
        if (rounded[0] == QLatin1Char('1')) {
            // Along the diagonal the arc crosses at radius - radius / sqrt(2): for 12 that is
            // about 3.51. The point at 4.01 must be inside and the one at 3.01 outside, which
            // tells a true arc from a straight cut.
            const qreal d = radius - radius / std::sqrt(2.0);
            QVERIFY(path.contains(QPointF(d + 0.5, d + 0.5)));
            QVERIFY(!path.contains(QPointF(d - 0.5, d - 0.5)));
        }
    }

    // Two radii of 30 exceed both the width of 40 and the height of 20. The test fixes no exact
    // outline, only that the path does not collapse to nothing.
    void oversizedRadiusIsKept()
    {
        const QPainterPath path = specificRoundedCornerRectangle(QRectF(0, 0, 40, 20), 30, RectCorner::allCorners());
        QVERIFY(!path.isEmpty());
        QVERIFY(path.boundingRect().width() > 0);
    }

    void edgeBorders()
    {
        const QRectF r(0, 0, 50, 20);
        QVERIFY(edgeBorder(r, 2, {}).isEmpty());
        const QPainterPath frame = edgeBorder(r, 2, {Edge::top, Edge::leading, Edge::bottom, Edge::trailing});
        // The probes sit at the middle of each 2-wide strip, away from the corners where two
        // strips meet.
        QVERIFY(frame.contains(QPointF(25, 1)) && frame.contains(QPointF(1, 10)));
        QVERIFY(frame.contains(QPointF(25, 19)) && frame.contains(QPointF(49, 10)));
        QVERIFY(!frame.contains(QPointF(25, 10)));
        // Wider than the rectangle is high: the bottom strip starts above the top edge.
        QVERIFY(edgeBorder(r, 30, {Edge::bottom}).boundingRect().top() < 0);
    }

    void loadingOverlay()
    {
        QWidget small;
        small.setStyleSheet(QStringLiteral("background: white;"));
        small.setAutoFillBackground(true);
        small.resize(30, 20);
        small.show();
        LoadingOverlay *overlay = setLoading(&small, true);
        QVERIFY(overlay->isVisible());
        QCOMPARE(overlay->geometry(), small.rect());
        // No events are processed between the resize and the comparison, so the overlay has to
        // follow its parent within the resize itself.
        small.resize(60, 40);
        QCOMPARE(overlay->geometry(), small.rect());
        // Black at 0.4 over white, edge to edge.
        QVERIFY(qAbs(small.grab().toImage().pixelColor(1, 1).red() - 153) <= 2);
        // Switching off hides the overlay and returns the same object; it must stay alive, since
        // the pointer is used again on the next line.
        QVERIFY(setLoading(&small, false) == overlay);
        QVERIFY(!overlay->isVisible());

        QWidget titled;
        titled.setWindowTitle(QStringLiteral("Before"));
        setOptionalNavigationTitle(&titled, std::nullopt);
        QCOMPARE(titled.windowTitle(), QStringLiteral("Before"));
        // An empty string is a value and clears the title, whereas nullopt above means leave it
        // alone.
        setOptionalNavigationTitle(&titled, QString());
        QCOMPARE(titled.windowTitle(), QString());
    }
};

QTEST_MAIN(ShapesTest)
#include "tst_shapes.moc"
