/*
 * Checks the colours, pictures and small widgets of the kit by calling them directly and probing
 * sizes, pixels, accessible names and click counts. The drawing tests paint into an image, or
 * convert a pixmap to one, then read chosen pixels instead of comparing with stored pictures. The
 * image tests share one running decode counter and whatever pictures earlier requests have left in
 * memory. They therefore compare counts taken around a request, and the test that expects a first
 * decode asks for 33 x 33, a size no other test here requests for that picture.
 */
#include "ui/kit/ButtonStyles.h"
#include "ui/kit/Images.h"
#include "ui/kit/Label.h"
#include "ui/kit/MenuItemView.h"
#include "ui/kit/RoundButton.h"
#include "ui/kit/Palette.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QTest>

#include <cmath>

using namespace qw::kit;

// Qt Test runs the private slots in declaration order. A slot ending in _data only fills the table
// for the slot of the same name without the suffix, which then runs once per row. Column names and
// types must match the QFETCH lines exactly, or the run aborts at the fetch.
class KitTest : public QObject {
    Q_OBJECT
private slots:
    void hexColors_data()
    {
        QTest::addColumn<QString>("hex");
        QTest::addColumn<QColor>("expected");
        QTest::newRow("six digits") << "0F1115" << QColor(0x0F, 0x11, 0x15, 255);
        // Characters that are not letters or digits are dropped at both ends before the length is
        // looked at, so this counts as six digits: 4E, CD, C4 give 78, 205, 196.
        QTest::newRow("hash trimmed") << "#4ECDC4" << QColor(78, 205, 196, 255);
        // Each single digit is repeated, which equals multiplying by 17: f is 15 * 17 = 255, a is
        // 10 * 17 = 170, 0 stays 0.
        QTest::newRow("three digits") << "fa0" << QColor(255, 170, 0, 255);
        // With eight digits the alpha comes first: 80 is alpha 128, and the remaining FF0000 is
        // red.
        QTest::newRow("eight digits carry alpha") << "80FF0000" << QColor(255, 0, 0, 128);
        QTest::newRow("both ends trimmed") << "  #DBDFE6;" << QColor(0xDB, 0xDF, 0xE6, 255);
        // A length other than 3, 6 or 8 gives this nearly transparent marker colour, with alpha 1
        // of 255, and not black. The empty string takes the same path.
        QTest::newRow("wrong length") << "12345" << QColor(1, 1, 0, 1);
        // Six characters are a valid length, so this takes the six-digit path. The scan yields 0,
        // and the result is opaque black, unlike the wrong-length colour.
        QTest::newRow("not hex: nothing scanned") << "zzzzzz" << QColor(0, 0, 0, 255);
        QTest::newRow("empty") << "" << QColor(1, 1, 0, 1);
    }
    void hexColors()
    {
        QFETCH(QString, hex);
        QFETCH(QColor, expected);
        // The packed 8-bit values are compared, so alpha takes part along with the three colours.
        QCOMPARE(colorFromHex(hex).rgba(), expected.rgba());
    }

    void labelShowsMarkupAsText()
    {
        const QString data = QStringLiteral("<b>Ann</b> <img src=x>");
        Label label(data);
        // The second label starts without text and gets it later, so plain text must be set by
        // both constructors and survive setText.
        Label empty;
        QCOMPARE(label.textFormat(), Qt::PlainText);
        QCOMPARE(empty.textFormat(), Qt::PlainText);
        QLabel rich(data);
        rich.setTextFormat(Qt::RichText);
        // Tags drawn as characters take more room than the one word they would render.
        QVERIFY(label.sizeHint().width() > rich.sizeHint().width());
        empty.setText(data);
        // Equal size hints show that the text set later is laid out as characters, just like the
        // text given at construction.
        QCOMPARE(empty.sizeHint(), label.sizeHint());
    }

    void menuRowSizeAndClick_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("withAction");
        QTest::newRow("title and action") << "Settings" << true;
        QTest::newRow("no action") << "Settings" << false;
        QTest::newRow("empty title") << "" << true;
    }
    void menuRowSizeAndClick()
    {
        QFETCH(QString, title);
        QFETCH(bool, withAction);
        int runs = 0;
        // Without an action the row receives an empty std::function, and the click below must then
        // do nothing instead of calling it.
        MenuItemView row(QStringLiteral("image-x-generic"), title,
                         withAction ? std::function<void()>([&] { ++runs; }) : nullptr);
        QFont font;
        font.setPixelSize(14);
        const QFontMetrics fm(font);
        // The 8-pixel gap belongs to the title and goes away with it: an empty title gives a width
        // of 20, a title 50 pixels wide gives 20 + 8 + 50 = 78.
        const int titleWidth = title.isEmpty() ? 0 : 8 + fm.horizontalAdvance(title);
        QCOMPARE(row.contentSize(), QSize(20 + titleWidth, qMax(20, fm.height())));
        QVERIFY(row.sizeHint().width() >= row.contentSize().width());
        QVERIFY(row.sizeHint().height() >= row.contentSize().height());
        // A row without a title still needs a name for screen readers, so the image name stands in
        // for it.
        QCOMPARE(row.accessibleName(), title.isEmpty() ? QStringLiteral("image-x-generic") : title);
        // mouseClick aims at the widget's centre when no position is given, so the row must have
        // its real size first.
        row.resize(row.sizeHint());
        QTest::mouseClick(&row, Qt::LeftButton);
        QCOMPARE(runs, withAction ? 1 : 0);
    }

    void alertViewTakesNoSpace()
    {
        AlertView alert;
        // A widget that was not shown or resized has Qt's default size, so the second check holds
        // only if the view sets its own size to zero.
        QCOMPARE(alert.sizeHint(), QSize(0, 0));
        QCOMPARE(alert.size(), QSize(0, 0));
    }

    void roundButtonSizeAndLook_data()
    {
        QTest::addColumn<QString>("asset");
        QTest::newRow("24-pixel icon, not scaled") << "image-x-generic";
        // A button whose icon cannot be found must keep its size, its disc and its action; just
        // the icon's pixels are absent.
        QTest::newRow("missing icon") << "no_such_image";
    }
    void roundButtonSizeAndLook()
    {
        QFETCH(QString, asset);
        int runs = 0;
        RoundButton button(asset, Qt::white, Qt::blue, Qt::red, [&] { ++runs; });
        QCOMPARE(button.sizeHint(), QSize(40, 40));
        QCOMPARE(button.size(), QSize(40, 40));
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(runs, 1);
        QImage img(40, 40, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        // DrawChildren alone leaves out the window background, which would otherwise fill the
        // corners and hide the shape of the disc.
        button.render(&img, {}, {}, QWidget::DrawChildren);
        // This pixel lies about 26 pixels from the centre (20, 20), well outside the radius of 20.
        QCOMPARE(qAlpha(img.pixel(1, 1)), 0);               // outside the disc
        // Three rows below the top is inside the disc, yet above a centred 24-pixel icon, whose
        // rows start at 8.
        QCOMPARE(img.pixelColor(20, 3), QColor(Qt::white)); // the disc's background
        // Only the inner half of the outline: faint blue at the edge.
        const QColor edge = img.pixelColor(20, 0);
        QVERIFY2(edge.blue() > edge.red() && edge.alpha() > 0, qPrintable(edge.name(QColor::HexArgb)));
        // The photo icon's 24-pixel frame runs past the 16-pixel box (x 12..28).
        int redColumns = 0;
        // Counts columns with a strongly red pixel outside the 16-pixel box. A centred 24-pixel
        // icon spans x 8..32, so its red can reach columns 8 to 11 and 28 to 31. An icon shrunk to
        // the box would give 0, the same as the missing one.
        for (int x = 0; x < 40; ++x) {
            bool red = false;
            for (int y = 0; y < 40 && !red; ++y) {
                const QColor c = img.pixelColor(x, y);
                red = c.red() > 200 && c.green() < 80 && c.alpha() > 200;
            }
            redColumns += red && (x < 12 || x >= 28);
        }
        QCOMPARE(redColumns > 0, asset == QLatin1String("image-x-generic"));
    }

    // Every named colour against the value the screens are drawn with, channel by channel.
    void paletteValues_data()
    {
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<QRgb>("expected");
        // The expected values are written as 0xAARRGGBB. The last three are black with alpha: 0x80
        // is 128 of 255, about half, and 0x1A is 26 of 255, about a tenth.
        const struct {
            const char *name;
            QColor colour;
            QRgb rgba;
        } rows[] = {
            {"accentBlueStroke", palette::accentBlueStroke(), 0xFFEDF6FF},
            {"accentBlue", palette::accentBlue(), 0xFF0080FF},
            {"surfaceSubtle", palette::surfaceSubtle(), 0xFFF9FAFB},
            {"nearBlack", palette::nearBlack(), 0xFF0F1115},
            {"primaryText", palette::primaryText(), 0xFF0F1115},
            {"lightGray", palette::lightGray(), 0xFFF2F3F5},
            {"pureWhite", palette::pureWhite(), 0xFFFFFFFF},
            {"accentBlueFill", palette::accentBlueFill(), 0xFFD8EBFF},
            {"iconSlate", palette::iconSlate(), 0xFF374957},
            {"contentBackground", palette::contentBackground(), 0xFFF1F3F5},
            {"borderGray", palette::borderGray(), 0xFFDBDFE6},
            {"ink", palette::ink(), 0xFF0F1115},
            {"surfaceWhite", palette::surfaceWhite(), 0xFFFFFFFF},
            {"bodyText", palette::bodyText(), 0xFF3A4150},
            {"mutedText", palette::mutedText(), 0xFF9AA3B7},
            {"paleGray", palette::paleGray(), 0xFFEAECF0},
            {"midGray", palette::midGray(), 0xFFC3C9D5},
            {"secondaryLabel", palette::secondaryLabel(), 0x80000000},
            {"quaternaryLabel", palette::quaternaryLabel(), 0x1A000000},
            {"separator", palette::separator(), 0x1A000000},
        };
        for (const auto &row : rows)
            QTest::newRow(row.name) << row.colour << row.rgba;
    }
    void paletteValues()
    {
        QFETCH(QColor, colour);
        QFETCH(QRgb, expected);
        // rgba() converts from other colour models, so the model itself is checked separately.
        QCOMPARE(colour.spec(), QColor::Rgb);
        // Comparing hexadecimal strings makes a failure print the channels in readable form
        // instead of one decimal number.
        QCOMPARE(QString::number(colour.rgba(), 16), QString::number(expected, 16));
    }

    // Text colours stay readable on the surfaces they are drawn on (contrast ratio of relative
    // luminances, 4.5:1 for body text, 3:1 for the secondary and faint texts).
    void textIsLegibleOnItsSurface_data()
    {
        QTest::addColumn<QColor>("text");
        QTest::addColumn<QColor>("surface");
        QTest::addColumn<double>("minimum");
        QTest::newRow("ink on the content") << palette::ink() << palette::contentBackground() << 4.5;
        QTest::newRow("label on a card") << palette::label() << palette::controlBackground() << 4.5;
        QTest::newRow("label on the window") << palette::label() << palette::windowBackground() << 4.5;
        QTest::newRow("body text on a card") << palette::bodyText() << palette::controlBackground() << 4.5;
        QTest::newRow("secondary label on a card") << palette::secondaryLabel() << palette::controlBackground() << 3.0;
        QTest::newRow("secondary label on the window")
            << palette::secondaryLabel() << palette::windowBackground() << 3.0;
        QTest::newRow("error text on a card") << palette::systemRed() << palette::controlBackground() << 3.0;
    }
    void textIsLegibleOnItsSurface()
    {
        QFETCH(QColor, text);
        QFETCH(QColor, surface);
        QFETCH(double, minimum);
        // Undoes the sRGB curve for one channel in 0..1, because luminance is a weighted sum of
        // linear light and not of the stored values.
        const auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
        const auto luminance = [&](const QColor &c) {
            return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
        };
        // A translucent text is seen blended over its surface.
        const double a = text.alphaF();
        // An opaque text has a = 1 and stays as it is. Half-transparent black (alpha 128) over
        // white becomes about 0.498 in each channel. The surface's own alpha is not used, so the
        // surfaces in the table have to be opaque.
        const QColor seen =
            QColor::fromRgbF(text.redF() * a + surface.redF() * (1 - a), text.greenF() * a + surface.greenF() * (1 - a),
                             text.blueF() * a + surface.blueF() * (1 - a));
        const double l1 = luminance(seen), l2 = luminance(surface);
        // Dividing the lighter by the darker keeps the ratio at 1 or more whichever of the two is
        // the text. The blended black over white above has a luminance near 0.212, which gives
        // 1.05 / 0.262, about 4.0: enough for 3.0, too little for 4.5.
        const double ratio = (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05);
        QVERIFY2(ratio >= minimum, qPrintable(QString::number(ratio, 'f', 2)));
    }

    void namedImagesShipWithTheApplication_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *name :
             {"logo_mid", "large_logo", "logo_status_bar", "media-playback-start", "media-playback-stop"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void namedImagesShipWithTheApplication()
    {
        QFETCH(QString, name);
        QVERIFY(hasImage(name));
        const QPixmap pixmap = image(name, QSizeF(40, 40));
        QCOMPARE(pixmap.size(), QSize(40, 40));
        // Something is drawn.
        const QImage img = pixmap.toImage();
        // The size check passes for a blank pixmap too, so at least one nearly opaque pixel has to
        // be found. Both loops stop at the first one.
        bool opaque = false;
        for (int y = 0; y < img.height() && !opaque; ++y)
            for (int x = 0; x < img.width() && !opaque; ++x)
                opaque = qAlpha(img.pixel(x, y)) > 200;
        QVERIFY(opaque);
    }

    void missingImageIsNull()
    {
        QVERIFY(!hasImage(QStringLiteral("no_such_image")));
        // A missing name must give a null picture rather than a blank one of the requested size,
        // so that callers can tell the difference.
        QVERIFY(image(QStringLiteral("no_such_image"), QSizeF(10, 10)).isNull());
        QVERIFY(symbol(QStringLiteral("no_such_image")).isNull());
    }

    void tintedSymbolTakesTheColour()
    {
        const QImage img = tintedSymbol(QStringLiteral("media-playback-start"), QSizeF(24, 24), Qt::red).toImage();
        const QRgb edge = img.pixel(12, 3); // inside the circle, above the triangle
        QCOMPARE(qRed(edge), 255);
        QCOMPARE(qGreen(edge), 0);
        // The tint colours the drawn shape only; the corner outside the circle stays transparent.
        QCOMPARE(qAlpha(img.pixel(0, 0)), 0);
    }

    // Views ask for their pictures on every paint: the same request gives the same picture
    // without decoding the file again; another size, scale or tint is a picture of its own.
    void imagesAreDecodedOncePerSizeScaleAndTint()
    {
        const QString name = QStringLiteral("media-playback-stop");
        const qint64 start = imageDecodeCount();
        const QPixmap first = image(name, QSizeF(33, 33), 1.0);
        QCOMPARE(imageDecodeCount(), start + 1);
        const QPixmap again = image(name, QSizeF(33, 33), 1.0);
        // Equal cache keys mean that both pixmaps share the same data, which is stronger than
        // having equal pixels.
        QCOMPARE(again.cacheKey(), first.cacheKey());
        QCOMPARE(imageDecodeCount(), start + 1);

        const QPixmap doubled = image(name, QSizeF(33, 33), 2.0);
        QCOMPARE(imageDecodeCount(), start + 2);
        // The size is in device pixels: 33 * 2 = 66. The ratio of 2 makes the picture still cover
        // 33 x 33 when painted.
        QCOMPARE(doubled.size(), QSize(66, 66));
        QCOMPARE(doubled.devicePixelRatio(), 2.0);
        QVERIFY(image(name, QSizeF(34, 34), 1.0).cacheKey() != first.cacheKey());
        QCOMPARE(imageDecodeCount(), start + 3);

        // Tints come from the kept shape and leave it as it was.
        const QImage untinted = first.toImage();
        const QPixmap red = tintedSymbol(name, QSizeF(33, 33), Qt::red);
        const QPixmap blue = tintedSymbol(name, QSizeF(33, 33), Qt::blue);
        QCOMPARE(imageDecodeCount(), start + 3);
        // Tinted pictures are kept as well: asking for red again after blue returns the earlier
        // pixmap.
        QCOMPARE(tintedSymbol(name, QSizeF(33, 33), Qt::red).cacheKey(), red.cacheKey());
        QCOMPARE(qBlue(blue.toImage().pixel(16, 3)), 255);
        QCOMPARE(qRed(red.toImage().pixel(16, 3)), 255);
        QCOMPARE(image(name, QSizeF(33, 33), 1.0).toImage(), untinted);

        // The natural size is read once as well.
        const QSizeF natural = imageNaturalSize(name);
        // The count is taken after the first read, so the test does not depend on whether that
        // read had to decode the file.
        const qint64 afterFirstRead = imageDecodeCount();
        QCOMPARE(imageNaturalSize(name), natural);
        QCOMPARE(imageDecodeCount(), afterFirstRead);
    }

    // Pictures drawn on every paint are kept; a large one (a page's logo) is decoded for the
    // page that shows it and not kept after, so it does not stay in memory for good.
    void largePicturesAreNotKept_data()
    {
        // The limit applies to device pixels at 4 bytes each: 128 * 256 * 4 = 131072 bytes is
        // kept, 129 * 256 * 4 = 132096 is not. The scale counts on both sides, so 64 x 128 at
        // scale 2 is again 128 x 256 and lands exactly on the limit.
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<double>("scale");
        QTest::addColumn<bool>("kept");
        QTest::newRow("icon") << QSizeF(24, 24) << 1.0 << true;
        QTest::newRow("128 KiB, the largest kept") << QSizeF(128, 256) << 1.0 << true;
        QTest::newRow("just over 128 KiB") << QSizeF(129, 256) << 1.0 << false;
        QTest::newRow("large logo") << QSizeF(400, 100) << 1.0 << false;
        QTest::newRow("128 KiB at twice the scale") << QSizeF(64, 128) << 2.0 << true;
        QTest::newRow("large at twice the scale") << QSizeF(200, 100) << 2.0 << false;
    }

    void largePicturesAreNotKept()
    {
        QFETCH(QSizeF, size);
        QFETCH(double, scale);
        QFETCH(bool, kept);
        const QString name = QStringLiteral("large_logo");
        const QPixmap first = image(name, size, scale);
        QVERIFY(!first.isNull());
        QCOMPARE(first.size(), (size * scale).toSize());
        const qint64 afterFirst = imageDecodeCount();
        const QPixmap again = image(name, size, scale);
        // A kept picture adds no decode for the second request, a large one adds exactly one. The
        // count starts after the first request, so pictures left by earlier rows do not matter.
        QCOMPARE(imageDecodeCount(), afterFirst + (kept ? 0 : 1));
        // Whether kept or decoded anew, the caller must get the same pixels.
        QCOMPARE(again.toImage(), first.toImage());
    }

    void whiteStyleBorderAndPressedFade()
    {
        auto render = [](bool pressed) {
            QImage img(80, 40, QImage::Format_ARGB32_Premultiplied);
            img.fill(Qt::transparent);
            QPainter p(&img);
            // The half-pixel inset centres the one-point outline on the outermost pixels, so the
            // border fills row 0 instead of being spread over two rows.
            const QRectF r(0.5, 0.5, 79, 39);
            // The state is set on the painter and affects what is drawn after it, so this call has
            // to come before the background is painted.
            applyButtonState(p, r, ButtonStyle::White, pressed, true);
            paintButtonBackground(p, r, ButtonStyle::White);
            return img;
        };
        const QImage normal = render(false);
        QCOMPARE(QColor(normal.pixel(40, 20)), QColor(Qt::white));
        // Building a QColor from a QRgb drops the alpha, so the line above cannot notice a
        // translucent fill and opacity needs its own check.
        QCOMPARE(qAlpha(normal.pixel(40, 20)), 255);
        // The 1-point border in border grey along the top edge.
        const QColor border = QColor::fromRgba(normal.pixel(40, 0));
        QVERIFY2(border.red() < 250 && border.alpha() > 100, qPrintable(border.name(QColor::HexArgb)));
        const QImage pressed = render(true);
        // Pressed, the whole button is drawn at 80 percent: 255 * 0.8 = 204. One step either way
        // is allowed for rounding.
        QVERIFY(qAbs(qAlpha(pressed.pixel(40, 20)) - qRound(255 * 0.8)) <= 1);
    }
};

QTEST_MAIN(KitTest)
#include "tst_kit.moc"
