// ax-probe: shows what the accessibility layer sees, one JSON object per line.
//   ax-probe                 the ElementInfo of the focused element of the active application, or null
//   ax-probe --value         the whole text of the focused element of the active application
//                            ({"value": …}, or null), its selection left as it is
//   ax-probe --watch         the same every 0.5 s
//   ax-probe --own-window    first brings a window of its own, with selected text, to the front
//   ax-probe --monitor       runs the monitor: state changes, published fields and applications,
//                            and the analytics events it hands on
//   ax-probe --inject TEXT   replaces the selection of the active application with TEXT and
//                            prints the step that wrote it (--paste-first: browser strategies;
//                            --linger MS: stay alive, holding the clipboard, after the restore;
//                            --paste-cut N: a paste brings only the first N characters, as a
//                            field with a length limit would take them;
//                            --wait MS: between finding the selection and writing, for a test to
//                            change it meanwhile)
#include "ProbeJson.h"

#include "accessibility/AccessibilityError.h"
#include "accessibility/AccessibilityManager.h"
#include "accessibility/FocusedElementLookup.h"
#include "accessibility/TextFieldDetector.h"
#include "accessibility/TextInjectionService.h"
#include "analytics/Analytics.h"
#include "platform/Platform.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QEventLoop>
#include <QJsonObject>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace qw;

namespace {

constexpr int watchIntervalMs = 500;
constexpr int clipboardSettleMs = 700; // the restore runs 0.5 s after a paste
constexpr int originWaitMs = 3000;     // at most, for the compositor's first account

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

QJsonValue focusedValue()
{
    FocusedElementLookup lookup;
    const AXElement element = lookup.getFocusedElement();
    AXValue value;
    if (!element || ax::copyAttribute(element, ax::Value, &value) != AXError::success || !valueAs<QString>(value))
        return QJsonValue::Null;
    return QJsonObject{{QStringLiteral("value"), *valueAs<QString>(value)}};
}

void wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void runMonitor(QApplication &app)
{
    auto *manager = new AccessibilityManagerImpl(Platform::shared(), AccessibilityMonitorIntervals(), nullptr, &app);
    QObject::connect(manager, &AccessibilityManagerImpl::monitoringStateChanged, [](MonitoringState s) {
        probe::printLine(QJsonObject{{QStringLiteral("monitoringState"), monitoringStateName(s)}});
    });
    auto last = std::make_shared<std::optional<ElementInfo>>();
    QObject::connect(manager, &AccessibilityManagerImpl::elementInfoChanged,
                     [last](const std::optional<ElementInfo> &info) {
                         if (info == *last)
                             return;
                         *last = info;
                         probe::printLine(QJsonObject{{QStringLiteral("elementInfo"), probe::toJson(info)}});
                     });
    auto lastApp = std::make_shared<std::optional<ApplicationInfo>>();
    QObject::connect(manager, &AccessibilityManagerImpl::applicationInfoChanged,
                     [lastApp](const ApplicationInfo &info) {
                         if (*lastApp == info)
                             return;
                         *lastApp = info;
                         probe::printLine(QJsonObject{{QStringLiteral("applicationInfo"), probe::toJson(info)}});
                     });
    Analytics::setHandler([](const AnalyticsEvent &e) {
        probe::printLine(QJsonObject{{QStringLiteral("event"), e.name()},
                                     {QStringLiteral("payload"), QJsonObject::fromVariantMap(e.payload())}});
    });
    manager->enableMonitoring();
}

// The clipboard as a field with a length limit takes a paste: only the text's first characters.
class CutClipboard final : public Clipboard {
public:
    CutClipboard(std::shared_ptr<Clipboard> inner, qsizetype keep) : m_inner(std::move(inner)), m_keep(keep) {}
    ClipboardSnapshot snapshot() override { return m_inner->snapshot(); }
    void restore(const ClipboardSnapshot &snapshot) override { m_inner->restore(snapshot); }
    void setText(const QString &text) override
    {
        m_set = text;
        qsizetype keep = std::min(m_keep, text.size());
        if (keep > 0 && keep < text.size() && text.at(keep - 1).isHighSurrogate())
            --keep;
        m_cut = text.left(keep);
        m_inner->setText(m_cut);
    }
    // What was put here, while the clipboard still holds its cut form.
    QString text() override
    {
        const QString now = m_inner->text();
        return now == m_cut ? m_set : now;
    }
    quint64 changeCount() override { return m_inner->changeCount(); }

private:
    std::shared_ptr<Clipboard> m_inner;
    qsizetype m_keep;
    QString m_set, m_cut;
};

QCoro::Task<> runInject(QString text, bool pasteFirst, bool noKeys, int waitMs, int lingerMs, int pasteCut)
{
    int code = 0;
    const std::optional<ElementInfo> info = detectOnce();
    probe::printLine(QJsonObject{{QStringLiteral("target"), probe::toJson(info)}});
    if (waitMs > 0)
        co_await RealSleeper::shared().sleep(std::chrono::milliseconds(waitMs));
    Platform platform = Platform::shared();
    if (pasteCut > 0)
        platform.clipboard = std::make_shared<CutClipboard>(platform.clipboard, pasteCut);
    if (noKeys)
        platform.keys = nullptr; // the accessibility interface alone
    DefaultTextInjectionService service(nullptr, platform);
    service.setTreatAsBrowser(pasteFirst);
    try {
        co_await service.injectText(text, info);
        probe::printLine(
            QJsonObject{{QStringLiteral("injected"), true}, {QStringLiteral("step"), service.lastSucceededStep()}});
    } catch (const AccessibilityError &e) {
        probe::printLine(
            QJsonObject{{QStringLiteral("injected"), false}, {QStringLiteral("error"), e.errorDescription()}});
        code = 1;
    }
    co_await RealSleeper::shared().sleep(std::chrono::milliseconds(clipboardSettleMs));
    probe::printLine(QJsonObject{{QStringLiteral("clipboard"), QStringLiteral("settled")}});
    if (lingerMs > 0)
        co_await RealSleeper::shared().sleep(std::chrono::milliseconds(lingerMs));
    QCoreApplication::exit(code);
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
    QCommandLineOption value(QStringLiteral("value"), QStringLiteral("Print the focused element's whole text."));
    QCommandLineOption ownWindow(QStringLiteral("own-window"),
                                 QStringLiteral("Show a window of this process with selected text first."));
    QCommandLineOption monitor(QStringLiteral("monitor"), QStringLiteral("Run the accessibility monitor."));
    QCommandLineOption inject(QStringLiteral("inject"), QStringLiteral("Replace the selection with TEXT."),
                              QStringLiteral("TEXT"));
    QCommandLineOption pasteFirst(QStringLiteral("paste-first"),
                                  QStringLiteral("With --inject: use the browser strategies (paste first)."));
    QCommandLineOption noKeys(
        QStringLiteral("no-keys"),
        QStringLiteral("With --inject: send no keys (write through the accessibility interface only)."));
    QCommandLineOption linger(QStringLiteral("linger"),
                              QStringLiteral("With --inject: stay alive MS milliseconds at the end."),
                              QStringLiteral("MS"), QStringLiteral("0"));
    QCommandLineOption pasteCut(QStringLiteral("paste-cut"),
                                QStringLiteral("With --inject: a paste brings only the first N characters."),
                                QStringLiteral("N"), QStringLiteral("0"));
    QCommandLineOption waitBefore(QStringLiteral("wait"),
                                  QStringLiteral("With --inject: wait MS milliseconds between finding and writing."),
                                  QStringLiteral("MS"), QStringLiteral("0"));
    parser.addOptions({watch, value, ownWindow, monitor, inject, pasteFirst, noKeys, linger, pasteCut, waitBefore});
    parser.process(app);

    Platform &platform = Platform::shared();
    if (!platform.trust->isTrusted())
        std::fprintf(stderr, "ax-probe: the accessibility bus is switched off; nothing can be read\n");

    // In a Wayland session the compositor's account of the window in front comes a moment after
    // start: a native application's selection has no place before it.
    if (platform.workspace && platform.workspace->isWaylandSession()) {
        QEventLoop told;
        QTimer::singleShot(originWaitMs, &told, &QEventLoop::quit);
        QObject::connect(platform.workspace.get(), &Workspace::windowOriginStatusChanged, &told,
                         [&told](WindowOriginStatus status) {
                             if (status != WindowOriginStatus::starting)
                                 told.quit();
                         });
        if (platform.workspace->windowOriginStatus() == WindowOriginStatus::starting)
            told.exec();
    }

    std::unique_ptr<QLineEdit> field;
    if (parser.isSet(ownWindow)) {
        // A caret that does not blink: its repaints every half second would be the window's
        // cost, not the monitor's, where the monitor is measured with this window in front.
        QApplication::setCursorFlashTime(0);
        field = std::make_unique<QLineEdit>(QStringLiteral("text of the probe itself"));
        field->setWindowTitle(QStringLiteral("ax-probe"));
        field->show();
        field->activateWindow();
        field->selectAll();
        wait(800);
    }

    if (parser.isSet(monitor)) {
        runMonitor(app);
        return app.exec();
    }
    if (parser.isSet(inject)) {
        runInject(parser.value(inject), parser.isSet(pasteFirst), parser.isSet(noKeys),
                  parser.value(waitBefore).toInt(), parser.value(linger).toInt(), parser.value(pasteCut).toInt());
        return app.exec();
    }
    if (parser.isSet(value)) {
        probe::printLine(focusedValue());
        return 0;
    }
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
