// Renders every registered view in each of its states into PNG files, offscreen.
#include "Gallery.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QTextStream>
#include <QTimer>

#include <algorithm>

namespace qw::gallery {

QList<Page> &pages()
{
    static QList<Page> all;
    return all;
}

} // namespace qw::gallery

namespace {

void settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    } while (timer.elapsed() < ms);
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ui-gallery"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Renders each view in each of its states into PNG files."));
    parser.addHelpOption();
    const QCommandLineOption outOption(QStringLiteral("out"), QStringLiteral("Folder for the pictures."),
                                       QStringLiteral("DIR"));
    const QCommandLineOption pageOption(QStringLiteral("page"), QStringLiteral("Render only this page."),
                                        QStringLiteral("NAME"));
    const QCommandLineOption listOption(QStringLiteral("list"), QStringLiteral("Print the page names."));
    parser.addOptions({outOption, pageOption, listOption});
    parser.process(app);

    auto pages = qw::gallery::pages();
    std::sort(pages.begin(), pages.end(), [](const auto &a, const auto &b) { return a.name < b.name; });
    QTextStream out(stdout);
    if (parser.isSet(listOption)) {
        for (const auto &page : pages)
            out << page.name << '\n';
        return 0;
    }
    if (!parser.isSet(outOption)) {
        QTextStream(stderr) << "ui-gallery: --out DIR is required (or --list)\n";
        return 2;
    }
    const QString only = parser.value(pageOption);
    if (!only.isEmpty() && std::none_of(pages.begin(), pages.end(), [&](const auto &p) { return p.name == only; })) {
        QTextStream(stderr) << "ui-gallery: no page named " << only << '\n';
        return 2;
    }
    QDir dir(parser.value(outOption));
    if (!dir.mkpath(QStringLiteral("."))) {
        QTextStream(stderr) << "ui-gallery: cannot create " << dir.path() << '\n';
        return 1;
    }

    int failures = 0;
    for (const auto &page : pages) {
        if (!only.isEmpty() && page.name != only)
            continue;
        for (const auto &state : page.states) {
            std::unique_ptr<QWidget> widget = state.make();
            if (!widget) {
                QTextStream(stderr) << "ui-gallery: " << page.name << '/' << state.name << " built nothing\n";
                ++failures;
                continue;
            }
            if (widget->size().isEmpty() || !widget->testAttribute(Qt::WA_Resized))
                widget->adjustSize();
            widget->show();
            settle(state.settleMs);
            const QImage picture = widget->grab().toImage();
            // Calls a picture held open end when it goes; their wake-ups come through the loop.
            widget.reset();
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            const QString file = dir.filePath(QStringLiteral("%1-%2.png").arg(page.name, state.name));
            if (picture.isNull() || !picture.save(file)) {
                QTextStream(stderr) << "ui-gallery: could not write " << file << '\n';
                ++failures;
                continue;
            }
            out << file << '\n';
        }
    }
    return failures == 0 ? 0 : 1;
}
