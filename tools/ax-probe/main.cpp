// ax-probe: shows what the accessibility layer sees, one JSON object per line.
//   ax-probe            the ElementInfo of the focused element of the frontmost application, or null
//   ax-probe --watch    the same every 0.5 s
//   ax-probe --own-window  first brings a window of its own, with selected text, to the front
#include "ProbeJson.h"

#include "accessibility/FocusedElementLookup.h"
#include "accessibility/TextFieldDetector.h"
#include "platform/Platform.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QEventLoop>
#include <QLineEdit>
#include <QTimer>

#include <cstdio>

using namespace qw;

namespace {

constexpr int watchIntervalMs = 500;

std::optional<ElementInfo> detectOnce()
{
    FocusedElementLookup lookup;
    const AXElement element = lookup.getFocusedElement();
    if (!element)
        return std::nullopt;
    try {
        return TextFieldDetector().detect(element);
    } catch (const Error &) {
        return std::nullopt;
    }
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ax-probe"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Prints what the accessibility layer sees as JSON lines."));
    parser.addHelpOption();
    QCommandLineOption watch(QStringLiteral("watch"), QStringLiteral("Repeat every 0.5 s."));
    parser.addOption(watch);
    QCommandLineOption ownWindow(QStringLiteral("own-window"),
                                 QStringLiteral("Show a window of this process with selected text first."));
    parser.addOption(ownWindow);
    parser.process(app);

    std::unique_ptr<QLineEdit> field;
    if (parser.isSet(ownWindow)) {
        field = std::make_unique<QLineEdit>(QStringLiteral("text of the probe itself"));
        field->setWindowTitle(QStringLiteral("ax-probe"));
        field->show();
        field->activateWindow();
        field->selectAll();
        QEventLoop settle;
        QTimer::singleShot(800, &settle, &QEventLoop::quit);
        settle.exec();
    }

    Platform &platform = Platform::shared();
    if (!platform.trust->isTrusted())
        std::fprintf(stderr, "ax-probe: the accessibility bus is switched off; nothing can be read\n");

    if (!parser.isSet(watch)) {
        probe::printLine(probe::toJson(detectOnce()));
        return 0;
    }
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [] { probe::printLine(probe::toJson(detectOnce())); });
    timer.start(watchIntervalMs);
    probe::printLine(probe::toJson(detectOnce()));
    return app.exec();
}
