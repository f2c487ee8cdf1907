// The gallery renders every page: each listed page gives at least one picture that is not
// one flat colour.
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class GalleryTest : public QObject {
    Q_OBJECT
private slots:
    void everyPageRendersAPicture()
    {
        QProcess list;
        list.start(QStringLiteral(QW_UI_GALLERY), {QStringLiteral("--list")});
        QVERIFY(list.waitForFinished(30000));
        QCOMPARE(list.exitCode(), 0);
        const QStringList pages = QString::fromUtf8(list.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        QVERIFY(!pages.isEmpty());

        QTemporaryDir out;
        QProcess render;
        render.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        render.start(QStringLiteral(QW_UI_GALLERY), {QStringLiteral("--out"), out.path()});
        QVERIFY(render.waitForFinished(240000));
        QCOMPARE(render.exitCode(), 0);

        for (const QString &page : pages) {
            const QStringList files = QDir(out.path()).entryList({page + QStringLiteral("-*.png")}, QDir::Files);
            QVERIFY2(!files.isEmpty(), qPrintable(page));
            for (const QString &file : files) {
                const QImage image(QDir(out.path()).filePath(file));
                QVERIFY2(!image.isNull() && !image.size().isEmpty(), qPrintable(file));
                bool varied = false;
                const QRgb first = image.pixel(0, 0);
                for (int y = 0; y < image.height() && !varied; y += 2)
                    for (int x = 0; x < image.width() && !varied; x += 2)
                        varied = image.pixel(x, y) != first;
                QVERIFY2(varied, qPrintable(file + QStringLiteral(" is one flat colour")));
            }
        }
    }

    void unknownPageIsAnError()
    {
        QTemporaryDir out;
        QProcess render;
        render.start(QStringLiteral(QW_UI_GALLERY), {QStringLiteral("--out"), out.path(), QStringLiteral("--page"),
                                                     QStringLiteral("no-such-page")});
        QVERIFY(render.waitForFinished(30000));
        QCOMPARE(render.exitCode(), 2);
    }
};

QTEST_GUILESS_MAIN(GalleryTest)
#include "tst_gallery.moc"
