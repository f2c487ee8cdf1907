// A user's copy in a Wayland session, as another application makes it: `own` puts a text and an
// image on the clipboard and serves them until ended (through the compositor's data control
// where it has one, as a native application's copy; else on the X clipboard, which GNOME gives
// its native windows at once), printing "ready"; `print FORMAT` writes what the clipboard holds in
// that format to the standard output, read the same way.
#include "platform/clipboard/WaylandClipboard.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QTimer>

#include <cstdio>

using namespace qw;

namespace {
const QString userText = QStringLiteral("copied by the user \u2014 Gr\u00fc\u00dfe");

QByteArray redSquarePng()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}
} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2)
        return 2;
    std::unique_ptr<WaylandClipboard> seat = WaylandClipboard::connectToCompositor();
    if (args.at(1) == QLatin1String("own")) {
        const QByteArray text = userText.toUtf8();
        if (seat) {
            ClipboardSnapshot snap;
            snap.items = {{QStringLiteral("text/plain;charset=utf-8"), text},
                          {QStringLiteral("text/plain"), text},
                          {QStringLiteral("image/png"), redSquarePng()}};
            seat->restore(snap);
        } else {
            auto *mime = new QMimeData;
            mime->setText(userText);
            mime->setData(QStringLiteral("image/png"), redSquarePng());
            QGuiApplication::clipboard()->setMimeData(mime);
        }
        // Once the compositor has it.
        QTimer::singleShot(300, [] {
            std::puts("ready");
            std::fflush(stdout);
        });
        return app.exec();
    }
    if (args.at(1) == QLatin1String("print") && args.size() == 3) {
        QByteArray bytes;
        if (seat) {
            bytes = seat->snapshot().data(args.at(2));
        } else if (const QMimeData *mime = QGuiApplication::clipboard()->mimeData()) {
            bytes = mime->data(args.at(2));
        }
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        return bytes.isEmpty() ? 1 : 0;
    }
    return 2;
}
