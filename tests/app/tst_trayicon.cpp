/*
 * Checks the tray icon's menu, its timed change from text to image, and whether both can be read
 * on the panel behind them. The drawing is judged by pixels: with a known tray colour the ink must
 * come close to it, without one enough of the icon must stand out from four panel colours. A
 * temporary icon theme decides whether the symbolic icon can be found by name, and a FakeSleeper
 * stands in for the clock, so the image appears when a test advances the time.
 */
#include "app/TrayIcon.h"
#include "support/FakeSleeper.h"
#include "support/LogCapture.h"
#include "ui/session/AboutWindow.h"

#include <QFile>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace qw;
using namespace std::chrono_literals;

namespace {
// The colour of the most opaque pixel: the tray image is drawn in one colour.
QColor inkOf(const QPixmap &pixmap)
{
    // ARGB32 is not premultiplied, so a half-transparent edge pixel keeps its own colour instead
    // of a darkened one.
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    // Alpha 0 to start with, and only a higher alpha replaces it: the first of equally opaque
    // pixels wins, and a fully transparent pixmap comes out as black.
    QRgb best = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > qAlpha(best))
                best = image.pixel(x, y);
    return QColor::fromRgb(best).toRgb();
}

// WCAG's relative luminance and contrast ratio.
double luminance(const QColor &c)
{
    // Undoes the sRGB curve, since the weights below apply to linear light; black comes to 0 and
    // white to 1.
    auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}
double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    // The order of the two colours does not matter. Equal colours give 1, black and white give
    // 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The share of the icon's pixels that stand out (3:1, the figure for graphics) from a panel
// of that colour, the icon drawn over it.
double legibleShare(const QPixmap &pixmap, const QColor &panel)
{
    QImage image(pixmap.size(), QImage::Format_ARGB32);
    // Starting from the opaque panel colour makes soft edges blend as they would on screen; such a
    // pixel counts only if the blend itself still reaches 3:1.
    image.fill(panel);
    QPainter p(&image);
    p.drawPixmap(0, 0, pixmap);
    p.end();
    int standing = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            standing += contrast(QColor::fromRgb(image.pixel(x, y)), panel) >= 3.0;
    return double(standing) / (image.width() * image.height());
}

bool near(const QColor &a, const QColor &b)
{
    // The slack is per channel and allows for rounding in drawing: for 0x10 (16) it takes 8 to 24,
    // so plain black, 16 away, does not pass as the dark ink.
    return qAbs(a.red() - b.red()) <= 8 && qAbs(a.green() - b.green()) <= 8 && qAbs(a.blue() - b.blue()) <= 8;
}

// An icon theme folder holding, or not, the installed symbolic tray icon.
struct IconTheme {
    // The folder is deleted with this object, so an IconTheme has to outlive the icons that are
    // looked up in it.
    QTemporaryDir dir;
    explicit IconTheme(bool withSymbolic)
    {
        const QString hicolor = dir.filePath(QStringLiteral("hicolor"));
        QDir().mkpath(hicolor + QStringLiteral("/symbolic/apps"));
        QFile index(hicolor + QStringLiteral("/index.theme"));
        if (index.open(QIODevice::WriteOnly))
            index.write("[Icon Theme]\nName=Hicolor\nDirectories=symbolic/apps\n\n"
                        "[symbolic/apps]\nSize=16\nMinSize=8\nMaxSize=512\nType=Scalable\n");
        index.close();
        if (withSymbolic)
            QFile::copy(QStringLiteral(QW_SOURCE_DIR "/resources/linux/symbolic.svg"),
                        hicolor + QStringLiteral("/symbolic/apps/") + TrayIcon::symbolicIconName() +
                            QStringLiteral(".svg"));
        // This replaces the search list instead of adding to it, so the machine's own theme
        // folders drop out. Both settings are global to the process; the next IconTheme overwrites
        // them.
        QIcon::setThemeSearchPaths({dir.path()});
        QIcon::setThemeName(QStringLiteral("hicolor"));
    }
};
} // namespace

class TrayIconTest : public QObject {
    Q_OBJECT
private slots:
    void menuEntriesInOrder()
    {
        test::FakeSleeper sleeper;
        int opened = 0;
        TrayIcon trayIcon(sleeper, [&] { ++opened; });
        const QList<QAction *> actions = trayIcon.menu()->actions();
        QCOMPARE(actions.size(), 5);
        QCOMPARE(actions[0]->text(), QStringLiteral("Show QuillderWaven"));
        QVERIFY(actions[1]->isSeparator());
        QCOMPARE(actions[2]->text(), QStringLiteral("About QuillderWaven"));
        QVERIFY(actions[2]->shortcut().isEmpty());
        QVERIFY(actions[3]->isSeparator());
        QCOMPARE(actions[4]->text(), QStringLiteral("Quit QuillderWaven"));
        QCOMPARE(trayIcon.systemTrayIcon()->toolTip(), QStringLiteral("QuillderWaven"));
        actions[0]->trigger();
        QCOMPARE(opened, 1);
    }

    void imageReplacesTheTextAfterATenthOfASecond()
    {
        test::LogCapture log;
        test::FakeSleeper sleeper;
        TrayIcon trayIcon(sleeper, {});
        const qint64 textIcon = trayIcon.systemTrayIcon()->icon().cacheKey();
        sleeper.advance(99ms);
        QCOMPARE(trayIcon.systemTrayIcon()->icon().cacheKey(), textIcon);
        sleeper.advance(1ms);
        QVERIFY(trayIcon.systemTrayIcon()->icon().cacheKey() != textIcon);
        QVERIFY(log.contains(QStringLiteral("Status bar item created successfully with image")));
    }

    // The tray image suits the panel: the tray's own colour when it gives one; without it,
    // legible on dark and light panels alike (ink invalid below). Named after the theme's
    // symbolic icon when installed, for trays that draw by name.
    void trayImage_data()
    {
        QTest::addColumn<bool>("themeHasIcon");
        QTest::addColumn<QColor>("trayForeground"); // invalid: the tray gives none
        QTest::addColumn<bool>("named");
        QTest::addColumn<QColor>("ink"); // invalid: any panel
        QTest::newRow("nothing known") << false << QColor() << false << QColor();
        QTest::newRow("installed theme icon, no colours") << true << QColor() << true << QColor();
        QTest::newRow("dark panel's light ink")
            << false << QColor(0xEE, 0xEE, 0xEC) << false << QColor(0xEE, 0xEE, 0xEC);
        QTest::newRow("light panel's dark ink")
            << false << QColor(0x10, 0x10, 0x10) << false << QColor(0x10, 0x10, 0x10);
        QTest::newRow("theme icon in the tray's ink") << true << QColor(Qt::white) << true << QColor(Qt::white);
    }

    void trayImage()
    {
        QFETCH(bool, themeHasIcon);
        QFETCH(QColor, trayForeground);
        QFETCH(bool, named);
        QFETCH(QColor, ink);
        // Set up before the TrayIcon and destroyed after it, so the theme is in place for the
        // icon's whole life.
        IconTheme theme(themeHasIcon);
        test::FakeSleeper sleeper;
        // The last argument supplies the tray's colour; an invalid colour in the row becomes
        // nullopt, the case of a tray that gives none.
        TrayIcon trayIcon(sleeper, {}, nullptr, [trayForeground]() -> std::optional<QColor> {
            return trayForeground.isValid() ? std::optional<QColor>(trayForeground) : std::nullopt;
        });
        // Black and white panels, and the middle greys of common panel themes.
        const QList<QColor> panels{Qt::black, QColor(0x30, 0x30, 0x30), QColor(0xDE, 0xDD, 0xDA), Qt::white};
        // A failing QVERIFY2 returns from this lambda only, not from the test. That is why the
        // callers ask currentTestFailed() after it.
        auto check = [&](const QPixmap &pixmap) {
            if (ink.isValid()) {
                QVERIFY2(near(inkOf(pixmap), ink), qPrintable(inkOf(pixmap).name()));
                return;
            }
            for (const QColor &panel : panels) {
                const double share = legibleShare(pixmap, panel);
                // At 16 by 16 pixels, 0.08 of 256 is 20.48, so at least 21 pixels must stand out.
                // Each panel has to pass by itself: plain black ink would score 1:1 on the black
                // one and fail.
                QVERIFY2(share >= 0.08,
                         qPrintable(QStringLiteral("%1 on %2: %3").arg(pixmap.width()).arg(panel.name()).arg(share)));
            }
        };
        // "QW" until the image comes, in the same ink.
        check(trayIcon.systemTrayIcon()->icon().pixmap(22, 22));
        if (QTest::currentTestFailed())
            return;
        sleeper.advance(TrayIcon::imageDelay);
        const QIcon icon = trayIcon.systemTrayIcon()->icon();
        // QIcon::name() is empty for an icon that does not come from a theme, hence the empty
        // string in the rows without a name.
        QCOMPARE(icon.name(), named ? TrayIcon::symbolicIconName() : QString());
        for (int size : {16, 22, 32}) {
            // The ink is measured again at each size, as a small rendering has thinner strokes and
            // fewer fully opaque pixels.
            const QPixmap pixmap = icon.pixmap(size, size);
            QCOMPARE(pixmap.size(), QSize(size, size));
            check(pixmap);
            if (QTest::currentTestFailed())
                return;
        }
    }

    void aboutWindow()
    {
        kit::AboutWindow about;
        QCOMPARE(about.windowTitle(), QStringLiteral("About QuillderWaven"));
        QCOMPARE(about.size(), QSize(400, 400));
        QVERIFY(about.testAttribute(Qt::WA_DeleteOnClose));
        // Only the closing bracket is checked, so a new version number does not break the test.
        QVERIFY(kit::AboutWindow::versionString().endsWith(QLatin1Char(')')));
    }
};

QTEST_MAIN(TrayIconTest)
#include "tst_trayicon.moc"
