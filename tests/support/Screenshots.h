#pragma once

#include <QImage>
#include <QPixmap>
#include <QString>

namespace qw::test {

// Where the pictures a test takes to be looked at later go: $QW_SCREENSHOTS when set, else
// test-screenshots/<test executable>/ of the build folder (never the working directory).
QString testScreenshotDir();

// Saves `image` as <name>.png there and returns its path ("" when it could not be written).
QString saveTestScreenshot(const QString &name, const QImage &image);
QString saveTestScreenshot(const QString &name, const QPixmap &pixmap);

} // namespace qw::test
