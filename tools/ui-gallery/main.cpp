// Renders every registered view in each of its states into PNG files, offscreen.
#include "Gallery.h"
#include "ui/kit/WindowLook.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTextStream>
#include <QTimer>
#include <QVBoxLayout>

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

// The state's widget inside a top-level window set up as the application's windows are, sized
// as the state asks (or to fit): the picture is what a person sees in that window.
std::unique_ptr<QWidget> inApplicationWindow(std::unique_ptr<QWidget> content)
{
    const bool sized = content->testAttribute(Qt::WA_Resized) && !content->size().isEmpty();
    const QSize size = content->size();
    auto window = std::make_unique<QWidget>();
    qw::kit::applyWindowLook(window.get());
    auto *layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content.release());
    if (sized)
        window->resize(size);
    else
        window->adjustSize();
    return window;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ui-gallery"));
    // The application's own look: style, palette and fonts.
    qw::kit::applyApplicationLook();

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
    // Each picture's file and the size of the live window it shows, in pixels.
    QString sizes;
    for (const auto &page : pages) {
        if (!only.isEmpty() && page.name != only)
            continue;
        for (const auto &state : page.states) {
            std::unique_ptr<QWidget> made = state.make();
            if (!made) {
                QTextStream(stderr) << "ui-gallery: " << page.name << '/' << state.name << " built nothing\n";
                ++failures;
                continue;
            }
            QWidget *content = made.get();
            const bool sized = content->testAttribute(Qt::WA_Resized) && !content->size().isEmpty();
            std::unique_ptr<QWidget> widget = inApplicationWindow(std::move(made));
            widget->show();
            settle(state.settleMs);
            // At the live window's size as the state stands now: a view that grew or shrank
            // while it settled (a menu opening, a list loading) is not cut to its first size.
            if (!state.liveSize && !sized)
                widget->adjustSize();
            const QSize live = state.liveSize ? state.liveSize(*content) : widget->size();
            widget->resize(live);
            settle(20);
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
            const qreal ratio = picture.devicePixelRatio();
            sizes += QStringLiteral("%1\t%2\t%3\n")
                         .arg(QFileInfo(file).fileName())
                         .arg(qRound(live.width() * ratio))
                         .arg(qRound(live.height() * ratio));
        }
    }
    QFile sizeList(dir.filePath(QStringLiteral("sizes.tsv")));
    if (!sizeList.open(QIODevice::WriteOnly | QIODevice::Truncate) || sizeList.write(sizes.toUtf8()) < 0) {
        QTextStream(stderr) << "ui-gallery: could not write " << sizeList.fileName() << '\n';
        ++failures;
    }
    return failures == 0 ? 0 : 1;
}
