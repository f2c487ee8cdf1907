#include "PlatformStartGuard.h"

#include "StartChecks.h"

#include <QList>

#include <cstdlib>
#include <utility>

namespace qw {

namespace {
QString guardedProgram;
QtMessageHandler previousHandler = nullptr;

struct HeldMessage {
    QtMsgType type;
    QString category;
    QString text;
};
QList<HeldMessage> heldMessages;

void guardHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // The platform plug-in's words before a failed start are held: the one line below says
    // it all. A start that succeeds passes them on afterwards.
    if (type != QtFatalMsg && context.category && qstrncmp(context.category, "qt.qpa.", 7) == 0) {
        heldMessages.append({type, QString::fromLatin1(context.category), message});
        return;
    }
    if (type == QtFatalMsg) {
        const QString display = qEnvironmentVariable("DISPLAY");
        // Only the line: the application object is half made.
        writeProblemLine(guardedProgram,
                         QStringLiteral("cannot open the X display %1; it needs an X11 session or XWayland")
                             .arg(display.isEmpty() ? QStringLiteral("(none)") : display));
        std::_Exit(startFailureExitCode);
    }
    if (previousHandler)
        previousHandler(type, context, message);
}
} // namespace

PlatformStartGuard::PlatformStartGuard(QString program)
{
    guardedProgram = std::move(program);
    previousHandler = qInstallMessageHandler(guardHandler);
}

PlatformStartGuard::~PlatformStartGuard()
{
    qInstallMessageHandler(previousHandler);
    for (const HeldMessage &held : std::exchange(heldMessages, {})) {
        const QByteArray category = held.category.toLatin1();
        QMessageLogContext context(nullptr, 0, nullptr, category.constData());
        qt_message_output(held.type, context, held.text);
    }
}

} // namespace qw
