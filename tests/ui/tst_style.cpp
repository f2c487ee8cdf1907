// The kit's colour parser and fonts, the one style layer (text styles, labels, panels, scroll
// content, the window look), the button plates, the typing indicator and text in a circle.
#include "ui/kit/ButtonStyles.h"
#include "ui/kit/Palette.h"
#include "ui/kit/RoundPortrait.h"
#include "ui/kit/Style.h"
#include "ui/kit/TypingIndicator.h"
#include "ui/kit/WindowLook.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QTest>

#include <cmath>

using namespace qw::kit;

namespace {
QColor rgba(int r, int g, int b, int a) { return QColor(r, g, b, a); }
// The colour expected for input of an unsupported length. Its alpha is 1 of 255, so it is nearly
// transparent, and it differs from every other expected colour in the table.
const QColor fallback = rgba(1, 1, 0, 1);
} // namespace

class StyleTest : public QObject {
    Q_OBJECT
private slots:
    // The length left after trimming picks the form: three, six or eight characters are accepted,
    // and 0, 4, 5, 7 and 9 give the fallback. Only then are the digits scanned, up to the first
    // character that is not a hex digit, so a bad character inside an accepted length yields a
    // colour and not the fallback.
    void hexParser_data()
    {
        QTest::addColumn<QString>("hex");
        QTest::addColumn<QColor>("expected");
        QTest::newRow("empty") << "" << fallback;
        QTest::newRow("lone hash") << "#" << fallback;
        QTest::newRow("four digits") << "1234" << fallback;
        QTest::newRow("five digits") << "12345" << fallback;
        QTest::newRow("seven digits") << "1234567" << fallback;
        QTest::newRow("nine digits") << "123456789" << fallback;
        QTest::newRow("hash trimmed") << "#4ECDC4" << rgba(0x4E, 0xCD, 0xC4, 255);
        QTest::newRow("both ends trimmed") << "  #DBDFE6;" << rgba(0xDB, 0xDF, 0xE6, 255);
        QTest::newRow("three digits white") << "FFF" << rgba(255, 255, 255, 255);
        // Each digit is doubled: 1 becomes 0x11 = 17, F becomes 0xFF = 255 and 8 becomes 0x88 =
        // 136.
        QTest::newRow("three digits repeated") << "1F8" << rgba(17, 255, 136, 255);
        QTest::newRow("eight digits, alpha first") << "80FF0000" << rgba(255, 0, 0, 128);
        QTest::newRow("letters beyond f scan nothing") << "GGGGGG" << rgba(0, 0, 0, 255);
        // Six characters select the opaque form, but the scan reads just 0x12 = 18. The number is
        // not shifted to make up for the missing digits, so it lands in the lowest byte, blue.
        QTest::newRow("scan stops at G") << "12G456" << rgba(0, 0, 18, 255);
        // The inner spaces bring the length to eight, so the top byte is alpha. The scan reads
        // 0xFF and stops, leaving blue 255 and alpha 0.
        QTest::newRow("inner spaces count and stop") << "FF 00 00" << rgba(0, 0, 255, 0);
        QTest::newRow("0x prefix, six characters") << "0x1234" << rgba(0, 0x12, 0x34, 255);
        // The prefix counts towards the length but adds no digits: eight characters select the
        // form with alpha, while the value 0x123456 leaves the alpha byte 0.
        QTest::newRow("0x prefix, eight characters") << "0x123456" << rgba(0x12, 0x34, 0x56, 0);
        // The combining accent counts together with its c, so the length is three, yet the digits
        // a, b and c are all read: 0xAA = 170, 0xBB = 187, 0xCC = 204.
        QTest::newRow("a final mark is kept and joins its letter")
            << QString::fromUtf8("abc\u0301") << rgba(170, 187, 204, 255);
    }
    void hexParser()
    {
        QFETCH(QString, hex);
        QFETCH(QColor, expected);
        const QColor c = colorFromHex(hex);
        // rgba() converts from other colour models, so the model is checked separately. Comparing
        // rgba() then works on 8-bit channels.
        QCOMPARE(c.spec(), QColor::Rgb);
        QCOMPARE(c.rgba(), expected.rgba());
    }

    void scale()
    {
        QCOMPARE(scaled(QSizeF(50, 30), 0.5), QSizeF(25, 15));
        QCOMPARE(scaled(QSizeF(50, 30), 0), QSizeF(0, 0));
    }

    void namedFonts_data()
    {
        QTest::addColumn<QFont>("font");
        QTest::addColumn<int>("pixels");
        QTest::addColumn<int>("weight");
        QTest::newRow("bold20") << fonts::bold20() << 20 << int(QFont::Bold);
        QTest::newRow("bold34") << fonts::bold34() << 34 << int(QFont::Bold);
        QTest::newRow("medium26") << fonts::medium26() << 26 << int(QFont::Medium);
        QTest::newRow("bold26") << fonts::bold26() << 26 << int(QFont::Bold);
        QTest::newRow("semibold16") << fonts::semibold16() << 16 << int(QFont::DemiBold);
        QTest::newRow("regular16") << fonts::regular16() << 16 << int(QFont::Normal);
        QTest::newRow("regular14") << fonts::regular14() << 14 << int(QFont::Normal);
        QTest::newRow("medium14") << fonts::medium14() << 14 << int(QFont::Medium);
        QTest::newRow("regular12") << fonts::regular12() << 12 << int(QFont::Normal);
        QTest::newRow("button label") << buttonLabelFont() << 12 << int(QFont::Bold);
    }
    void namedFonts()
    {
        QFETCH(QFont, font);
        QFETCH(int, pixels);
        QFETCH(int, weight);
        // pixelSize() is -1 for a font sized in points, so this also proves that the size was set
        // in pixels.
        QCOMPARE(font.pixelSize(), pixels);
        QCOMPARE(int(font.weight()), weight);
    }

    // Sizes are the designs' points as logical pixels, whatever the desktop's font settings.
    void textStyles_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<int>("pixels");
        QTest::addColumn<int>("weight");
        QTest::newRow("title") << int(TextStyle::title) << 22 << int(QFont::Normal);
        QTest::newRow("title2") << int(TextStyle::title2) << 17 << int(QFont::Normal);
        QTest::newRow("title3") << int(TextStyle::title3) << 15 << int(QFont::Normal);
        // The one style in the table that is bold without an explicit weight.
        QTest::newRow("headline, bold of itself") << int(TextStyle::headline) << 13 << int(QFont::Bold);
        QTest::newRow("body") << int(TextStyle::body) << 13 << int(QFont::Normal);
        QTest::newRow("subheadline") << int(TextStyle::subheadline) << 11 << int(QFont::Normal);
        QTest::newRow("caption") << int(TextStyle::caption) << 10 << int(QFont::Normal);
        QTest::newRow("caption2") << int(TextStyle::caption2) << 10 << int(QFont::Normal);
    }
    void textStyles()
    {
        QFETCH(int, style);
        QFETCH(int, pixels);
        QFETCH(int, weight);
        // A desktop whose application font is set in points changes nothing.
        const QFont before = QApplication::font();
        QFont points = before;
        points.setPointSizeF(14);
        QApplication::setFont(points);
        const QFont f = font(TextStyle(style));
        // The application font is shared by all tests and is restored before the comparisons,
        // because a failing QCOMPARE returns from the function at once and would leave the
        // 14-point font in place.
        QApplication::setFont(before);
        QCOMPARE(f.pixelSize(), pixels);
        QCOMPARE(int(f.weight()), weight);
        // An explicit weight overrides the style's own, which matters for headline with its
        // built-in bold.
        QCOMPARE(font(TextStyle(style), QFont::Medium).weight(), QFont::Medium);
    }

    // A wrapping label in a row asks for its line first: a short name does not wrap in a wide
    // row; a long one wraps when the row is narrow, and its height follows.
    void wrappingLabelTakesTheRowFirst_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("rowWidth");
        QTest::addColumn<bool>("wraps");
        QTest::newRow("short name, wide row") << QStringLiteral("Redact Personal Data and Numbers") << 600 << false;
        QTest::newRow("short name, narrow row") << QStringLiteral("Redact Personal Data and Numbers") << 120 << true;
        QTest::newRow("long text, wide row")
            << QStringLiteral("A description long enough to need more than one line in a row of this width") << 300
            << true;
    }
    void wrappingLabelTakesTheRowFirst()
    {
        QFETCH(QString, text);
        QFETCH(int, rowWidth);
        QFETCH(bool, wraps);
        QWidget row;
        auto *layout = new QHBoxLayout(&row);
        // Without margins the label and the stretch share exactly rowWidth.
        layout->setContentsMargins(0, 0, 0, 0);
        QLabel *label = plainLabel(text, font(TextStyle::body, QFont::Medium), {}, &row, true);
        layout->addWidget(label);
        // The stretch takes whatever the label does not ask for. A label whose size hint were
        // narrower than its line would therefore wrap even in the 600-wide row.
        layout->addStretch(1);
        row.resize(rowWidth, 200);
        row.show();
        // Lets pending show and layout events run, so that the label's width and height below are
        // final.
        QCoreApplication::processEvents();
        const int oneLine = QFontMetrics(label->font()).height();
        // One line plus 2 pixels of slack is the limit; a second line adds far more than 2, so the
        // slack cannot hide a wrap.
        QCOMPARE(label->heightForWidth(label->width()) > oneLine + 2, wraps);
        // The label must be at least as tall as its wrapped text needs, or the last lines would be
        // cut off.
        QVERIFY(label->height() >= label->heightForWidth(label->width()));
        // Plain text keeps names that contain markup characters from being rendered as rich text.
        QCOMPARE(label->textFormat(), Qt::PlainText);
    }

    // Scroll content shows what lies behind the area, in spite of setWidget's filling; the
    // cards on it keep their own fill.
    void scrollContentShowsItsBackground()
    {
        QWidget page;
        applyBackground(&page, palette::contentBackground());
        auto *layout = new QVBoxLayout(&page);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(20, 20, 20, 20);
        auto *card = new RoundedPanel(palette::controlBackground(), 8, content);
        card->setFixedHeight(60);
        column->addWidget(card);
        column->addStretch(1);
        QScrollArea *area = verticalScrollArea(content, &page);
        layout->addWidget(area);
        page.resize(300, 200);
        page.show();
        QCoreApplication::processEvents();
        // QScrollArea::setWidget switches the content's autoFillBackground on, so it has to be off
        // again once the area is built. The viewport must not fill either, or it would cover the
        // page's colour.
        QVERIFY(!content->autoFillBackground());
        QVERIFY(!area->viewport()->autoFillBackground());
        const QImage picture = page.grab().toImage();
        // With 20-pixel margins and a height of 60, the card covers y from 20 to 80. The point (5,
        // 150) lies in the left margin below it and shows the page; (150, 50) lies inside the
        // card.
        QCOMPARE(QColor(picture.pixel(5, 150)), palette::contentBackground());
        QCOMPARE(QColor(picture.pixel(150, 50)), palette::controlBackground());
    }

    // Cards and panels stand apart from the window behind them.
    void windowLookSetsCardsApart()
    {
        const QPalette p = applicationPalette();
        QCOMPARE(p.color(QPalette::Window), palette::windowBackground());
        // If these two colours were equal, a card would vanish into the window, so the difference
        // is tested and not just the exact value.
        QVERIFY(p.color(QPalette::Window) != palette::controlBackground());
        QVERIFY(palette::contentBackground() != palette::controlBackground());
        QWidget window;
        applyWindowLook(&window);
        QVERIFY(window.autoFillBackground());
        QCOMPARE(window.palette().color(QPalette::Window), palette::windowBackground());
    }

    // The failure message inside a portrait's circle: whole where it fits, smaller or elided
    // where it does not, every line inside the circle.
    void textInACircle_data()
    {
        QTest::addColumn<int>("diameter");
        QTest::addColumn<bool>("elided");
        QTest::newRow("account portrait") << 80 << false;
        QTest::newRow("large") << 200 << false;
        QTest::newRow("badge portrait") << 32 << true;
        QTest::newRow("tiny") << 12 << true;
        QTest::newRow("none") << 0 << true;
    }
    // Recomputes the room for every line from the circle's geometry and checks the fitted result
    // against it, so the test does not depend on which line breaks or font size the fitting chose.
    void textInACircle()
    {
        QFETCH(int, diameter);
        QFETCH(bool, elided);
        const QString text = QStringLiteral("Failed to load image");
        // The last two arguments bound the font size in pixels, 13 at most and 8 at least, and the
        // check further down holds the result to that range even for a diameter of 0.
        const CircleText fitted = fitTextInCircle(text, diameter, 13, 8);
        QCOMPARE(fitted.elided, elided);
        // Joining the lines with single spaces must restore the message, so breaks may fall only
        // between words and no word may be lost.
        if (!elided)
            QCOMPARE(fitted.lines.join(QLatin1Char(' ')), text);
        QVERIFY(fitted.font.pixelSize() >= 8 && fitted.font.pixelSize() <= 13);
        const QFontMetricsF metrics(fitted.font);
        const qreal radius = diameter / 2.0;
        // The block of lines is centred on the circle's centre, taken as y = 0. Three lines of
        // height 16 start at -24.
        const qreal top = -fitted.lines.size() * fitted.lineHeight / 2;
        for (int i = 0; i < fitted.lines.size(); ++i) {
            // The line's farther edge from the centre bounds its room.
            const qreal edge = qMax(qAbs(top + i * fitted.lineHeight), qAbs(top + (i + 1) * fitted.lineHeight));
            // The chord at that distance is the width available. For a diameter of 80 and an edge
            // at 24 it is 2 * sqrt(1600 - 576) = 64. An edge at or beyond the radius leaves no
            // room, and testing this first keeps the square root's argument positive.
            const qreal room = edge < radius ? 2 * std::sqrt(radius * radius - edge * edge) : 0;
            // Half a pixel is allowed for rounding in the text metrics. With no room, only an
            // empty line passes.
            QVERIFY2(metrics.horizontalAdvance(fitted.lines[i]) <= room + 0.5, qPrintable(fitted.lines[i]));
        }
    }

    void buttonPlates_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("style");
        QTest::newRow("empty label") << QString() << int(ButtonStyle::Green);
        // The ampersand must be measured and kept as an ordinary character, not taken as a
        // shortcut mark.
        QTest::newRow("Agree & Update") << "Agree & Update" << int(ButtonStyle::Green);
        QTest::newRow("Keep Original") << "Keep Original" << int(ButtonStyle::Red);
        QTest::newRow("Decline") << "Decline" << int(ButtonStyle::White);
    }
    void buttonPlates()
    {
        QFETCH(QString, label);
        QFETCH(int, style);
        StyledButton button(label, ButtonStyle(style));
        const QSizeF text = QFontMetricsF(buttonLabelFont()).size(Qt::TextSingleLine, label);
        // The padding adds 32 to the width and 16 to the height, and the sum is rounded up so that
        // fractional text sizes are not clipped: a text 70.2 wide gives 103.
        QCOMPARE(button.sizeHint(), QSize(qCeil(text.width() + 32), qCeil(text.height() + 16)));
        QCOMPARE(button.accessibleName(), label);
    }

    // Pressed: scaled to 0.99 about the centre and drawn at 0.8; disabled, every style takes
    // the kit's one disabled look (a disabled "Agree & Update" must not look like one that acts).
    void pressedAndDisabledLooks_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<bool>("pressed");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("alpha");
        // Taken from the kit's constant, so the rows follow a change of the disabled opacity.
        const int disabled = qRound(255 * disabledOpacity);
        QTest::newRow("green") << int(ButtonStyle::Green) << false << true << 255;
        // 0.8 * 255 = 204.
        QTest::newRow("green pressed") << int(ButtonStyle::Green) << true << true << 204;
        QTest::newRow("green disabled") << int(ButtonStyle::Green) << false << false << disabled;
        QTest::newRow("red disabled") << int(ButtonStyle::Red) << false << false << disabled;
        QTest::newRow("white disabled") << int(ButtonStyle::White) << false << false << disabled;
        QTest::newRow("black disabled") << int(ButtonStyle::Black) << false << false << disabled;
        // Disabled decides the opacity even while pressed, with no extra 0.8 on top. The pressed
        // scale still applies, so this row expects the clear edge as well.
        QTest::newRow("black disabled pressed") << int(ButtonStyle::Black) << true << false << disabled;
    }
    void pressedAndDisabledLooks()
    {
        QFETCH(int, style);
        QFETCH(bool, pressed);
        QFETCH(bool, enabled);
        QFETCH(int, alpha);
        QImage img(200, 100, QImage::Format_ARGB32_Premultiplied);
        // On a transparent start the alpha read back comes from the plate alone.
        img.fill(Qt::transparent);
        QPainter p(&img);
        const QRectF r(0, 0, 200, 100);
        // The state goes onto the painter before the plate is drawn, because a painter's scale and
        // opacity affect only what is painted afterwards.
        applyButtonState(p, r, ButtonStyle(style), pressed, enabled);
        paintButtonBackground(p, r, ButtonStyle(style));
        p.end();
        QVERIFY(qAbs(qAlpha(img.pixel(100, 50)) - alpha) <= 1);
        // The 0.99 scale leaves a 1-pixel clear edge on a 200-wide plate.
        QCOMPARE(qAlpha(img.pixel(0, 50)) == 0, pressed);
    }

    void typingIndicatorLayout()
    {
        TypingIndicator indicator;
        QCOMPARE(indicator.sizeHint(), QSize(56, 24));
        // Centres at x = 16 and x = 40 leave 16 on either side of the 56-wide indicator, and y =
        // 12 is half its height.
        QCOMPARE(TypingIndicator::dotCentre(0), QPointF(16, 12));
        QCOMPARE(TypingIndicator::dotCentre(2), QPointF(40, 12));
    }

    // One leg from scale 1.0 to 1.3 takes 0.6 s and the way back as long, so the cycle is 1.2 s.
    // Dot n starts 0.2 * n seconds late and rests at 1.0 when its own start comes.
    void typingIndicatorTiming_data()
    {
        QTest::addColumn<int>("dot");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<double>("scale");
        QTest::newRow("dot 0 at rest when shown") << 0 << 0.0 << 1.0;
        QTest::newRow("dot 0 at the top after one leg") << 0 << 0.6 << 1.3;
        QTest::newRow("dot 0 back after two legs") << 0 << 1.2 << 1.0;
        QTest::newRow("dot 1 waits 0.2 s") << 1 << 0.2 << 1.0;
        QTest::newRow("dot 1 at the top at 0.8 s") << 1 << 0.8 << 1.3;
        QTest::newRow("dot 2 waits 0.4 s") << 2 << 0.4 << 1.0;
        // 0.7 - 0.4 = 0.3 s is half a leg, hence 1 + 0.3 / 2 = 1.15.
        QTest::newRow("dot 2 halfway") << 2 << 0.7 << 1.15;
        // 3.7 - 0.4 = 3.3 s is two full cycles and 0.9 s, halfway down the second leg, so 1.15
        // again. A delay that were repeated in every cycle would give another value.
        QTest::newRow("dot 2 keeps its offset") << 2 << 3.7 << 1.15;
    }
    void typingIndicatorTiming()
    {
        QFETCH(int, dot);
        // dotScale is static and takes the time as an argument, so no timer or visible widget is
        // needed. The tolerance covers floating-point error in the time arithmetic.
        QFETCH(double, seconds);
        QFETCH(double, scale);
        QVERIFY2(qAbs(TypingIndicator::dotScale(dot, seconds) - scale) < 1e-6,
                 qPrintable(QString::number(TypingIndicator::dotScale(dot, seconds))));
    }
};

// Supplies main() with an application object, which the widgets and fonts in these tests require.
// The moc include after it is needed because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(StyleTest)
#include "tst_style.moc"
