/*
 * Checks the highlight drawing by painting into off-screen images and reading single pixels back,
 * so no window is needed. Most tests go through one helper that paints a size and mode onto a
 * transparent image; the empty-size test paints on its own image, and the mask tests query the
 * returned region directly.
 */
#include "ui/floating/Highlight.h"

#include <QGuiApplication>
#include <QPainter>
#include <QTest>

using namespace qw;

namespace {
// The image starts fully transparent, so an alpha of 0 in the result means that nothing was
// painted at that pixel.
QImage render(const QSize &size, HighlightMode mode)
{
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    paintHighlight(p, QSizeF(size), mode);
    return img;
}
} // namespace

class HighlightTest : public QObject {
    Q_OBJECT
private slots:
    void translucentFillPixels()
    {
        const QImage img = render(QSize(200, 20), HighlightMode::translucentFill);
        // Inside: black at 10 %.
        const QRgb inside = img.pixel(100, 10);
        // 10 % of 255 is 25.5, which rounds to 26.
        QCOMPARE(qAlpha(inside), 26);
        QCOMPARE(qRed(inside), 0);
        // On the edge: the inner half of the 1-point white outline over the fill.
        for (const QPoint edge : {QPoint(100, 0), QPoint(100, 19), QPoint(0, 10), QPoint(199, 10)}) {
            const QRgb px = img.pixel(edge);
            QVERIFY2(qAlpha(px) > 100 && qRed(px) > 100,
                     qPrintable(QStringLiteral("%1,%2").arg(edge.x()).arg(edge.y())));
        }
        // Next to the edge the fill is plain again.
        QCOMPARE(qAlpha(img.pixel(100, 2)), 26);
        // Rounded corners (radius 6): the very corner stays clear.
        QCOMPARE(qAlpha(img.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(img.pixel(199, 19)), 0);
    }

    // Qt Test runs the test of the same name once per row: "word" samples the centre (20, 8) and
    // the bottom edge (20, 15).
    void highlightFollowsTheSize_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("word") << QSize(40, 16);
        QTest::newRow("line") << QSize(600, 24);
    }
    void highlightFollowsTheSize()
    {
        QFETCH(QSize, size);
        const QImage img = render(size, HighlightMode::translucentFill);
        QCOMPARE(qAlpha(img.pixel(size.width() / 2, size.height() / 2)), 26);
        QVERIFY(qAlpha(img.pixel(size.width() / 2, size.height() - 1)) > 100);
    }

    void emptySizeDrawsNothing()
    {
        QImage img(10, 10, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        paintHighlight(p, QSizeF(0, 20), HighlightMode::translucentFill);
        paintHighlight(p, QSizeF(20, 0), HighlightMode::outlineMask);
        // Painting has to be finished before the pixels are read.
        p.end();
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x)
                QCOMPARE(qAlpha(img.pixel(x, y)), 0);
    }

    void outlineMaskIsARing()
    {
        const QSize size(200, 20);
        const QRegion mask = highlightOutlineMask(size);
        QVERIFY(mask.contains(QPoint(100, 0)));
        QVERIFY(mask.contains(QPoint(100, 1)));
        QVERIFY(mask.contains(QPoint(100, 19)));
        QVERIFY(mask.contains(QPoint(0, 10)));
        QVERIFY(mask.contains(QPoint(199, 10)));
        QVERIFY(!mask.contains(QPoint(100, 10))); // the selection itself shows through
        // The ring covers rows 0 and 1 and is gone by row 3; row 2 is left unchecked.
        QVERIFY(!mask.contains(QPoint(100, 3)));
        QVERIFY(!mask.contains(QPoint(0, 0))); // rounded corner cut away
        // Painted ring: white outside, grey inside it.
        const QImage img = render(size, HighlightMode::outlineMask);
        QCOMPARE(QColor(img.pixel(100, 0)), QColor(Qt::white));
        QCOMPARE(QColor(img.pixel(100, 1)), QColor(0x80, 0x80, 0x80));
        // Building a QColor from a QRgb drops the alpha, so the comparisons above cannot notice a
        // translucent ring.
        QCOMPARE(qAlpha(img.pixel(100, 1)), 255);
    }

    // Two-pixel bands from opposite sides need 4 pixels, so a 3 by 3 selection has no room for a
    // hole and the mask is the full square.
    void tinySelectionsKeepAWholeMask() { QCOMPARE(highlightOutlineMask(QSize(3, 3)), QRegion(0, 0, 3, 3)); }
};

QTEST_MAIN(HighlightTest)
#include "tst_highlight.moc"
