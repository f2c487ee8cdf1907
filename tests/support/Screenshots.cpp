/*
 * Builds a folder for each test executable and writes pictures into it as PNG files, with the
 * pixmap form going through the image form.
 */
#include "support/Screenshots.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace qw::test {

QString testScreenshotDir()
{
    const QString root = qEnvironmentVariableIsSet("QW_SCREENSHOTS") ? qEnvironmentVariable("QW_SCREENSHOTS")
                                                                     : QStringLiteral(QW_TEST_SCREENSHOTS);
    // Added under either root: with QW_SCREENSHOTS=/tmp/s, the executable tst_a saves "main" as
    // /tmp/s/tst_a/main.png, so equal names in two tests do not collide.
    return QDir(root).filePath(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
}

QString saveTestScreenshot(const QString &name, const QImage &image)
{
    const QString dir = testScreenshotDir();
    const QString path = QDir(dir).filePath(name + QStringLiteral(".png"));
    if (!QDir().mkpath(dir) || !image.save(path)) {
        qWarning("could not save the screenshot %s", qPrintable(path));
        return {};
    }
    return path;
}

QString saveTestScreenshot(const QString &name, const QPixmap &pixmap)
{
    return saveTestScreenshot(name, pixmap.toImage());
}

} // namespace qw::test
