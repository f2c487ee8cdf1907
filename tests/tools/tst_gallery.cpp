// The gallery renders every page: each listed page gives at least one picture that is not
// one flat colour, at the size of the live window it shows.
#include <QDir>
#include <QFile>
#include <QHash>
#include <QSize>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Runs the gallery program as a child process and checks the PNG files it writes. Qt Test calls
// the private slots in the order they are declared, and the tests rely on it: the rendering test
// fills m_live, a map from file name to live window size, and the action menu test reads that map
// instead of rendering again. The pictures lie in a temporary folder that goes when the rendering
// test returns, so only the sizes pass from one test to the next.
class GalleryTest : public QObject {
    Q_OBJECT
    QHash<QString, QSize> m_live;

private slots:
    void everyPageRendersAPicture()
    {
        QProcess list;
        list.start(QStringLiteral(QW_UI_GALLERY), {QStringLiteral("--list")});
        QVERIFY(list.waitForFinished(30000));
        QCOMPARE(list.exitCode(), 0);
        // One page name per line. Skipping empty parts drops the piece after the last newline,
        // which would otherwise count as a page without a name.
        const QStringList pages = QString::fromUtf8(list.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        QVERIFY(!pages.isEmpty());

        QTemporaryDir out;
        QProcess render;
        render.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        render.start(QStringLiteral(QW_UI_GALLERY), {QStringLiteral("--out"), out.path()});
        QVERIFY(render.waitForFinished(240000));
        QCOMPARE(render.exitCode(), 0);

        // The size of the live window each picture shows, as the gallery lists it.
        QHash<QString, QSize> live;
        {
            // Each line holds a file name, a width and a height, parted by tabs.
            QFile list(QDir(out.path()).filePath(QStringLiteral("sizes.tsv")));
            QVERIFY(list.open(QIODevice::ReadOnly));
            for (const QString &line : QString::fromUtf8(list.readAll()).split('\n', Qt::SkipEmptyParts)) {
                const QStringList fields = line.split('\t');
                // A failed QCOMPARE returns from the test, so the reads at index 1 and 2 stay in
                // range. A field that is no number turns into 0, which no picture matches because
                // empty ones are refused below.
                QCOMPARE(fields.size(), 3);
                live.insert(fields.at(0), QSize(fields.at(1).toInt(), fields.at(2).toInt()));
            }
        }
        // Stored before the pictures are checked, so that a bad picture does not make the action
        // menu test skip as well.
        m_live = live;

        for (const QString &page : pages) {
            const QStringList files = QDir(out.path()).entryList({page + QStringLiteral("-*.png")}, QDir::Files);
            QVERIFY2(!files.isEmpty(), qPrintable(page));
            for (const QString &file : files) {
                const QImage image(QDir(out.path()).filePath(file));
                QVERIFY2(!image.isNull() && !image.size().isEmpty(), qPrintable(file));
                // Each picture is of the whole live window: not a crop of it, not a larger canvas.
                QVERIFY2(live.contains(file), qPrintable(file + QStringLiteral(" has no live size")));
                QVERIFY2(image.size() == live.value(file),
                         qPrintable(QStringLiteral("%1 is %2 x %3, its live window %4 x %5")
                                        .arg(file)
                                        .arg(image.width())
                                        .arg(image.height())
                                        .arg(live.value(file).width())
                                        .arg(live.value(file).height())));
                // Samples every second pixel both ways against the top left one and stops at the
                // first difference: at most 25 x 25 reads for a 50 x 50 picture.
                bool varied = false;
                const QRgb first = image.pixel(0, 0);
                for (int y = 0; y < image.height() && !varied; y += 2)
                    for (int x = 0; x < image.width() && !varied; x += 2)
                        varied = image.pixel(x, y) != first;
                QVERIFY2(varied, qPrintable(file + QStringLiteral(" is one flat colour")));
            }
        }
    }

    // The action window takes each face's size: the list and the result are never the idle
    // button's 50 x 50.
    void actionMenuFacesAtTheirWindowsSize_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QSize>("atLeast");
        QTest::addColumn<QSize>("atMost");
        // Equal bounds demand one exact size; the wider rows leave room for text of different
        // lengths.
        QTest::newRow("idle") << "action-menu-idle-button.png" << QSize(50, 50) << QSize(50, 50);
        QTest::newRow("loading") << "action-menu-loading.png" << QSize(60, 60) << QSize(60, 60);
        QTest::newRow("options") << "action-menu-options.png" << QSize(150, 100) << QSize(400, 500);
        QTest::newRow("selection too long")
            << "action-menu-selection-too-long.png" << QSize(150, 100) << QSize(400, 500);
        QTest::newRow("suggestion") << "action-menu-suggestion.png" << QSize(250, 50) << QSize(250, 300);
    }

    void actionMenuFacesAtTheirWindowsSize()
    {
        QFETCH(QString, file);
        QFETCH(QSize, atLeast);
        QFETCH(QSize, atMost);
        // The map is empty when the rendering test failed early or was not among the tests chosen
        // to run.
        if (m_live.isEmpty())
            QSKIP("the pictures were not rendered");
        QVERIFY2(m_live.contains(file), qPrintable(file));
        const QSize size = m_live.value(file);
        // Width and height are held to their bounds separately: for the suggestion, 250 x 300
        // passes and 250 x 301 fails.
        QVERIFY2(size.width() >= atLeast.width() && size.height() >= atLeast.height() &&
                     size.width() <= atMost.width() && size.height() <= atMost.height(),
                 qPrintable(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height())));
    }

    void unknownPageIsAnError()
    {
        QTemporaryDir out;
        QProcess render;
        render.start(QStringLiteral(QW_UI_GALLERY),
                     {QStringLiteral("--out"), out.path(), QStringLiteral("--page"), QStringLiteral("no-such-page")});
        QVERIFY(render.waitForFinished(30000));
        QCOMPARE(render.exitCode(), 2);
    }
};

QTEST_GUILESS_MAIN(GalleryTest)
#include "tst_gallery.moc"
