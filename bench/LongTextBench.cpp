// qw-bench-longtext: how the interface copes with long texts, on the test desktop. One case per
// run (scripts/bench.sh gives each a time limit); prints one JSON line with the main thread's
// longest freeze (an event-loop lag probe: a 5 ms timer, the longest gap between its ticks),
// the case's total time and the load average when it started.
//   --case answer-1mb-selection  the action menu asked about a 1 MB selection; answer as long
//   --case answer-1mb-answer     a short selection, a 1 MB answer
//   --case agree-1mb             the text injection writes 1 MB over a 1 MB selection in mousepad
//   --case agree-menu-1mb        the same through the menu: request, answer, "Agree & Update"
//   --case agree-menu-10k        the same with a 10,000-character selection
//   --case agree-menu-20k-answer the same, the answer twice as long
//   --case paste-64kb, paste-1mb a one-line text pasted into the suggestion-type sheet's template editor
//   --case paste-1mb-floor       the floor: a bare QPlainTextEdit taking the same text at once,
//                                in blocks of 4,000 characters (as the template editor shows it)
//   --case monitor-1mb           the monitor finds 1 MB selected in mousepad: how long the loop
//                                is held up until it has published the selection
//   --case peer-1mb              the peer (CopyQ) takes a 1 MB text from the clipboard: the
//                                longest round trip of its command line meanwhile
#include "BenchCommon.h"

#include "accessibility/AccessibilityError.h"
#include "accessibility/AccessibilityManager.h"
#include "analytics/Analytics.h"
#include "core/Helpers.h"
#include "accessibility/FocusedElementLookup.h"
#include "accessibility/TextInjectionService.h"
#include "core/Async.h"
#include "platform/Platform.h"
#include "ui/floating/ActionMenuState.h"
#include "ui/floating/ActionView.h"
#include "ui/floating/OverlayStateModel.h"
#include "ui/templates/PromptTemplateEditor.h"
#include "ui/env/ViewEnvironment.h"
#include "ui/templates/SuggestionTypeEditorView.h"
#include "ui/ActionFakes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QCommandLineParser>
#include <QCoroProcess>
#include <QCoroTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

using namespace qw;
using namespace std::chrono_literals;

namespace {

constexpr int probeIntervalMs = 5;
// --hold: how long a case's last face stays on screen (for a screenshot).
std::chrono::milliseconds holdFor{0};
constexpr qsizetype oneMegabyte = 1024 * 1024;

// The longest gap between ticks of a fast timer: how long the loop was kept from running.
class LagProbe {
public:
    LagProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(probeIntervalMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
    }
    void start()
    {
        m_clock.start();
        m_last = 0;
        m_longest = 0;
        m_timer.start();
    }
    // Milliseconds: the longest freeze beyond the probe's own interval, and the whole time.
    QJsonObject stop()
    {
        m_timer.stop();
        const qint64 end = m_clock.nsecsElapsed();
        m_longest = std::max(m_longest, end - m_last);
        return {{QStringLiteral("longestFreezeMs"), std::max(0.0, m_longest / 1e6 - probeIntervalMs)},
                {QStringLiteral("totalMs"), end / 1e6}};
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

QCoro::Task<> pause(std::chrono::milliseconds d)
{
    QTimer t;
    t.setSingleShot(true);
    t.start(d);
    co_await t;
}

QCoro::Task<QString> run(QString program, QStringList args)
{
    QProcess p;
    p.start(program, args);
    co_await qCoro(p).waitForFinished(30000);
    co_return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Waits, polling every 20 ms, until `test` holds or `limit` passes.
QCoro::Task<bool> until(std::function<bool()> test, std::chrono::milliseconds limit)
{
    QElapsedTimer t;
    t.start();
    while (!test()) {
        if (t.elapsed() > limit.count())
            co_return false;
        co_await pause(20ms);
    }
    co_return true;
}

// Lines of words, as a document holds them; `lineLength` 0: one line.
QString words(qsizetype size, int lineLength = 72)
{
    const QStringList w = QStringLiteral("the quick brown fox jumps over a lazy dog while seven bright owls watch")
                              .split(QLatin1Char(' '));
    QString s;
    s.reserve(size + 16);
    qsizetype line = 0;
    for (int i = 0; s.size() < size; ++i) {
        s += w.at(i % w.size());
        line += w.at(i % w.size()).size() + 1;
        if (lineLength > 0 && line >= lineLength) {
            s += QLatin1Char('\n');
            line = 0;
        } else {
            s += QLatin1Char(' ');
        }
    }
    s.truncate(size);
    return s;
}

// The backend's answer: as long as the text, every "quick" made "swift".
QString rewrite(const QString &text)
{
    QString out = text;
    return out.replace(QStringLiteral("quick"), QStringLiteral("swift"));
}

SuggestionType simplify()
{
    SuggestionTypeModel m;
    m.uuid = QStringLiteral("bench-simplify");
    m.typeKey = QStringLiteral("SIMPLIFY");
    m.name = QStringLiteral("Simplify");
    m.category = QStringLiteral("Writing Clarity");
    m.isEnabled = true;
    return SuggestionType(m);
}

ElementInfo selectionOf(const QString &text)
{
    ElementInfo info;
    info.text = text;
    info.applicationName = QStringLiteral("Mousepad");
    info.applicationId = QStringLiteral("org.xfce.mousepad");
    info.frame = QRectF(100, 500, 200, 20);
    info.isSelectedText = true;
    return info;
}

// The focused field of the editor with its selection, as detection describes it, and the
// selection's length. Built here: detection measures the selection's frame, which a megabyte
// made take long. Of an over-long selection only its start is read.
std::optional<ElementInfo> selectedField(qint64 pid, qsizetype *length)
{
    FocusedElementLookup lookup;
    const AXElement element = lookup.getFocusedElement();
    AXValue selected, range;
    if (!element || ax::copyAttribute(element, ax::SelectedText, &selected) != AXError::success ||
        !valueAs<QString>(selected) || ax::copyAttribute(element, ax::SelectedTextRange, &range) != AXError::success ||
        !valueAs<AXRange>(range))
        return std::nullopt;
    *length = valueAs<AXRange>(range)->length;
    ElementInfo info = selectionOf(*valueAs<QString>(selected));
    info.element = element;
    info.processIdentifier = pid;
    return info;
}

// A mousepad in front holding `text`, all of it selected, and what detection makes of it.
struct Editor {
    QTemporaryDir dir;
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    std::optional<ElementInfo> info;
    qsizetype detected = -1;
    ~Editor()
    {
        process->kill();
        process->waitForFinished(3000);
    }
};

QCoro::Task<bool> openEditor(Editor &editor, QString text)
{
    const QString path = editor.dir.filePath(QStringLiteral("long.txt"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        co_return false;
    f.write(text.toUtf8());
    f.close();
    editor.process->start(QStringLiteral("mousepad"), {path});
    QString window;
    for (int i = 0; i < 300 && window.isEmpty(); ++i) {
        const QStringList search{QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                 QString::number(editor.process->processId())};
        window = (co_await run(QStringLiteral("xdotool"), search)).section(QLatin1Char('\n'), 0, 0);
        if (window.isEmpty())
            co_await pause(100ms);
    }
    if (window.isEmpty())
        co_return false;
    const QStringList activate{QStringLiteral("windowactivate"), QStringLiteral("--sync"), window};
    co_await run(QStringLiteral("xdotool"), activate);
    // A long file takes mousepad a while to load: select all until detection sees all of it.
    for (int i = 0; i < 60; ++i) {
        co_await pause(500ms);
        const QStringList selectAll{QStringLiteral("key"), QStringLiteral("ctrl+a")};
        co_await run(QStringLiteral("xdotool"), selectAll);
        co_await pause(500ms);
        editor.detected = -1;
        editor.info = selectedField(editor.process->processId(), &editor.detected);
        if (editor.detected == text.size())
            co_return true;
    }
    co_return false;
}

// The field's whole text as the accessibility bus gives it now.
std::optional<QString> fieldText(const ElementInfo &info)
{
    AXValue v;
    if (ax::copyAttribute(info.element, ax::Value, &v) != AXError::success)
        return std::nullopt;
    const QString *s = valueAs<QString>(v);
    return s ? std::optional<QString>(*s) : std::nullopt;
}

// The action menu in a window of its own, over the tests' services, which answer at once.
struct Menu {
    test::FakeSleeper sleeper;
    OverlayStateModel model;
    std::shared_ptr<test::FakeSuggestions> suggestions = std::make_shared<test::FakeSuggestions>(sleeper);
    ActionView *view = nullptr;
    explicit Menu(std::shared_ptr<TextInjectionService> injection = nullptr)
    {
        ActionMenuServices services;
        services.profiles = std::make_shared<test::FakeProfiles>(sleeper);
        services.suggestions = suggestions;
        services.textInjection = std::move(injection);
        view = new ActionView(model, {}, services);
        view->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                             Qt::WindowDoesNotAcceptFocus);
        view->setAttribute(Qt::WA_ShowWithoutActivating);
        QObject::connect(view, &ActionView::measuredSizeChanged, view, [v = view](QSize s) { v->resize(s); });
        view->resize(view->measuredSize());
        view->move(600, 200);
        view->show();
    }
    ~Menu() { delete view; }
};

// Request through the menu; then, with `agree`, "Agree & Update". The request and the press
// are posted so the probe sees the loop they hold up. The answer is the rewrite unless the
// menu's service was given one.
QCoro::Task<QJsonObject> throughTheMenu(Menu &menu, ElementInfo target, bool agree)
{
    if (!menu.suggestions->answer)
        menu.suggestions->answer = rewrite(target.text);
    menu.model.setElementInfo(target);
    menu.view->openOptions();
    // Each test named: GCC 12 destroys a temporary of a co_await expression twice.
    const std::function<bool()> listOpen = [&] { return menu.model.actionToolState() == ActionToolState::options; };
    co_await until(listOpen, 5000ms);
    co_await pause(300ms);
    LagProbe probe;
    probe.start();
    QTimer::singleShot(0, menu.view, [&menu] { menu.view->state().requestSuggestion(simplify()); });
    // A request not sent leaves the list open.
    co_await pause(100ms);
    const std::function<bool()> answered = [&] { return menu.model.actionToolState() != ActionToolState::loading; };
    co_await until(answered, 600000ms);
    co_await pause(500ms); // the face painted
    QJsonObject answer = probe.stop();
    const qsizetype sent = menu.suggestions->analyses.isEmpty() ? -1 : menu.suggestions->analyses.first().text.size();
    QJsonObject out{{QStringLiteral("answerShown"), answer},
                    {QStringLiteral("sentLength"), qint64(sent)},
                    {QStringLiteral("face"), menu.model.actionToolState() == ActionToolState::action
                                                 ? QStringLiteral("action")
                                                 : QStringLiteral("other")}};
    QAbstractButton *accept = menu.view->agreeButton();
    if (!agree || menu.model.actionToolState() != ActionToolState::action || !accept->isVisible() ||
        !accept->isEnabled()) {
        out.insert(QStringLiteral("agreeOffered"), false);
        co_await pause(holdFor);
        co_return out;
    }
    out.insert(QStringLiteral("agreeOffered"), true);
    bool finished = false;
    QObject::connect(&menu.view->state(), &ActionMenuState::applyFinished, menu.view, [&finished] { finished = true; });
    probe.start();
    QTimer::singleShot(0, accept, &QAbstractButton::click);
    const std::function<bool()> done = [&] { return finished; };
    co_await until(done, 600000ms);
    co_await pause(300ms);
    out.insert(QStringLiteral("agree"), probe.stop());
    out.insert(QStringLiteral("written"), menu.model.actionToolState() == ActionToolState::idle);
    co_return out;
}

QCoro::Task<QJsonObject> agreeDirect(qsizetype size)
{
    Editor editor;
    const QString text = words(size);
    if (!(co_await openEditor(editor, text)))
        co_return QJsonObject{{QStringLiteral("error"), QStringLiteral("mousepad did not hold the selection")},
                              {QStringLiteral("detected"), qint64(editor.detected)}};
    DefaultTextInjectionService service;
    const QString answer = rewrite(text);
    LagProbe probe;
    bool failed = false, finished = false;
    probe.start();
    auto write = [&]() -> QCoro::Task<> {
        try {
            co_await service.injectText(answer, editor.info);
        } catch (const Error &) {
            failed = true;
        }
        finished = true;
    };
    QTimer::singleShot(0, [&] { write(); });
    const std::function<bool()> done = [&] { return finished; };
    co_await until(done, 600000ms);
    QJsonObject out = probe.stop();
    co_await pause(700ms); // the clipboard restore
    const std::optional<QString> now = fieldText(*editor.info);
    out.insert(QStringLiteral("written"), !failed && now == answer);
    out.insert(QStringLiteral("step"), service.lastSucceededStep());
    co_return out;
}

// `grow`: the answer is the rewrite twice over.
QCoro::Task<QJsonObject> agreeMenu(qsizetype size, bool grow = false)
{
    Editor editor;
    const QString text = words(size);
    if (!(co_await openEditor(editor, text)))
        co_return QJsonObject{{QStringLiteral("error"), QStringLiteral("mousepad did not hold the selection")},
                              {QStringLiteral("detected"), qint64(editor.detected)}};
    Menu menu(std::make_shared<DefaultTextInjectionService>());
    if (grow)
        menu.suggestions->answer = rewrite(text) + rewrite(text);
    QJsonObject out = co_await throughTheMenu(menu, *editor.info, true);
    co_await pause(700ms);
    if (out.value(QStringLiteral("agreeOffered")).toBool())
        out.insert(QStringLiteral("fieldHoldsAnswer"), fieldText(*editor.info) == menu.suggestions->answer);
    co_return out;
}

QCoro::Task<QJsonObject> answer(bool longSelection)
{
    Menu menu;
    const QString big = words(oneMegabyte);
    if (!longSelection)
        menu.suggestions->answer = big;
    // Named: GCC 12 destroys a temporary of a co_await expression twice.
    const ElementInfo target = selectionOf(longSelection ? big : QStringLiteral("brave"));
    co_return co_await throughTheMenu(menu, target, false);
}

// Into the template editor of the suggestion-type sheet, as the user pastes.
QCoro::Task<QJsonObject> paste(qsizetype size)
{
    SuggestionTypeEditorView sheet(ViewEnvironment{});
    sheet.show();
    auto *editor = sheet.findChild<kit::PromptTemplateTextView *>();
    if (!editor)
        co_return QJsonObject{{QStringLiteral("error"), QStringLiteral("no template editor")}};
    editor->setFocus();
    // One line without a space (an encoded blob, a long URL): no place to break a line.
    QApplication::clipboard()->setText(words(size, 0).remove(QLatin1Char(' ')).leftJustified(size, QLatin1Char('x')));
    co_await pause(500ms);
    LagProbe probe;
    probe.start();
    QTimer::singleShot(0, editor, [editor] { editor->paste(); });
    co_await pause(2000ms); // what the paste leaves to the loop (layout, painting) included
    QJsonObject out = probe.stop();
    out.insert(QStringLiteral("templateLength"), qint64(sheet.state().promptTemplate().size()));
    // One more character typed at the end.
    probe.start();
    QCoreApplication::postEvent(editor,
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a")));
    QCoreApplication::postEvent(editor,
                                new QKeyEvent(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a")));
    co_await pause(1000ms);
    out.insert(QStringLiteral("typing"), probe.stop());
    co_await pause(holdFor);
    co_return out;
}

// The toolkit's own editor with nothing of ours: the same text in the same blocks, in one go.
QCoro::Task<QJsonObject> pasteFloor(qsizetype size)
{
    QPlainTextEdit editor;
    editor.resize(600, 400);
    editor.show();
    editor.setFocus();
    const QString text = words(size, 0).remove(QLatin1Char(' ')).leftJustified(size, QLatin1Char('x'));
    co_await pause(500ms);
    LagProbe probe;
    probe.start();
    QTimer::singleShot(0, &editor, [&editor, &text] {
        QTextCursor cursor = editor.textCursor();
        cursor.beginEditBlock();
        constexpr qsizetype block = 4000;
        for (qsizetype at = 0; at < text.size(); at += block) {
            if (at > 0)
                cursor.insertBlock();
            cursor.insertText(text.mid(at, block));
        }
        cursor.endEditBlock();
        editor.setTextCursor(cursor);
        editor.ensureCursorVisible();
    });
    co_await pause(2000ms);
    QJsonObject out = probe.stop();
    out.insert(QStringLiteral("documentLength"), qint64(editor.document()->characterCount()));
    co_return out;
}

// The monitor over the real desktop while the user selects all of a 1 MB document: the longest
// time the loop is held up from the selection until the monitor has published it and gone on.
QCoro::Task<QJsonObject> monitorSelection()
{
    Editor editor;
    const QString text = words(oneMegabyte);
    if (!(co_await openEditor(editor, text)))
        co_return QJsonObject{{QStringLiteral("error"), QStringLiteral("mousepad did not hold the selection")},
                              {QStringLiteral("detected"), qint64(editor.detected)}};
    Analytics::setHandler([](const AnalyticsEvent &) {});
    const QStringList deselect{QStringLiteral("key"), QStringLiteral("ctrl+Home")};
    co_await run(QStringLiteral("xdotool"), deselect);
    AccessibilityManagerImpl monitor;
    monitor.enableMonitoring();
    const std::function<bool()> cleared = [&] { return !monitor.elementInfo().has_value(); };
    co_await until(cleared, 30000ms);
    co_await pause(1500ms); // at rest: nothing selected
    LagProbe probe;
    probe.start();
    const QStringList selectAll{QStringLiteral("key"), QStringLiteral("ctrl+a")};
    co_await run(QStringLiteral("xdotool"), selectAll);
    const std::function<bool()> published = [&] { return monitor.elementInfo().has_value(); };
    const bool found = co_await until(published, 240000ms);
    co_await pause(2000ms); // the passes after it, with the selection held
    QJsonObject out = probe.stop();
    out.insert(QStringLiteral("published"), found);
    if (found) {
        out.insert(QStringLiteral("publishedLength"), qint64(monitor.elementInfo()->text.size()));
        out.insert(QStringLiteral("overLong"), exceedsGraphemes(monitor.elementInfo()->text, 10000));
    }
    monitor.disableMonitoring();
    Analytics::setHandler({});
    co_return out;
}

// CopyQ, started by scripts/bench.sh, stores what the clipboard gets; its command line answers
// through its main process, so a round trip that takes long is the peer being held up.
QCoro::Task<QJsonObject> peer()
{
    auto ping = []() -> QCoro::Task<double> {
        QElapsedTimer t;
        t.start();
        const QStringList args{QStringLiteral("eval"), QStringLiteral("1")};
        co_await run(QStringLiteral("copyq"), args);
        co_return t.nsecsElapsed() / 1e6;
    };
    double before = 0;
    for (int i = 0; i < 5; ++i)
        before = std::max(before, co_await ping());
    QApplication::clipboard()->setText(words(oneMegabyte));
    QElapsedTimer t;
    t.start();
    double longest = 0;
    while (t.elapsed() < 5000)
        longest = std::max(longest, co_await ping());
    co_return QJsonObject{{QStringLiteral("longestRoundTripMs"), longest},
                          {QStringLiteral("roundTripBeforeMs"), before}};
}

QCoro::Task<> runCase(QString name)
{
    const QString load = bench::loadAverage();
    QJsonObject out;
    if (name == QLatin1String("answer-1mb-selection"))
        out = co_await answer(true);
    else if (name == QLatin1String("answer-1mb-answer"))
        out = co_await answer(false);
    else if (name == QLatin1String("agree-1mb"))
        out = co_await agreeDirect(oneMegabyte);
    else if (name == QLatin1String("agree-menu-1mb"))
        out = co_await agreeMenu(oneMegabyte);
    else if (name == QLatin1String("agree-menu-10k"))
        out = co_await agreeMenu(10000);
    else if (name == QLatin1String("agree-menu-20k-answer"))
        out = co_await agreeMenu(10000, true);
    else if (name == QLatin1String("paste-64kb"))
        out = co_await paste(64 * 1024);
    else if (name == QLatin1String("paste-1mb"))
        out = co_await paste(oneMegabyte);
    else if (name == QLatin1String("paste-1mb-floor"))
        out = co_await pasteFloor(oneMegabyte);
    else if (name == QLatin1String("monitor-1mb"))
        out = co_await monitorSelection();
    else if (name == QLatin1String("peer-1mb"))
        out = co_await peer();
    else
        out = {{QStringLiteral("error"), QStringLiteral("unknown case")}};
    out.insert(QStringLiteral("case"), name);
    out.insert(QStringLiteral("loadAverage"), load);
    bench::printJson(out);
    QCoreApplication::exit(0);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QCommandLineParser parser;
    QCommandLineOption which(QStringLiteral("case"), QStringLiteral("The case to run."), QStringLiteral("NAME"));
    QCommandLineOption hold(QStringLiteral("hold"), QStringLiteral("Keep the last face shown MS milliseconds."),
                            QStringLiteral("MS"), QStringLiteral("0"));
    parser.addOptions({which, hold});
    parser.process(app);
    holdFor = std::chrono::milliseconds(parser.value(hold).toInt());
    Platform::install(Platform::makeReal());
    runCase(parser.value(which));
    return app.exec();
}
