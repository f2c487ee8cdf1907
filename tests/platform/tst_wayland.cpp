// What a Wayland session gives a program, checked with native editors of each toolkit: the
// test desktop's harness types and selects through the compositor's input, the accessibility
// bus reports the selection, the frame in front and its pid, and a screenshot shows where the
// highlight is drawn. Facts of the platform the program relies on, not of the program.
#include "../accessibility/WaylandSession.h"
#include "support/Waits.h"

#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <QTest>

using namespace qw::test;

namespace {
const QString typed = QStringLiteral("alpha beta gamma");
const QString word = QStringLiteral("gamma");
const int wordStart = 11;
// How long an editor may take to show what it was sent, on a machine at twice its cores' load.
constexpr std::chrono::seconds readBackWait(30);

// The screen without GNOME Shell's top bar, whose clock and indicators change by themselves.
const QRect compared(0, 40, 1280, 1024 - 40);
} // namespace

class PlatformWaylandTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void nativeEditor_data();
    void nativeEditor();
    void xwaylandEditor();
    void kwriteHasNoEditableText();
};

void PlatformWaylandTest::initTestCase()
{
    if (!waylandSession() || !desktopAvailable())
        QSKIP("needs a Wayland test desktop (scripts/test-desktop.sh --session gnome|kde)");
    qInfo("session: %s", qPrintable(sessionName(sessionKind())));
}

void PlatformWaylandTest::nativeEditor_data()
{
    QTest::addColumn<NativeEditor>("editor");
    // GTK 4 gives a character's extents relative to its window only, refusing SCREEN ones.
    QTest::addColumn<bool>("screenRefused");
    for (const NativeEditor &e : nativeEditors(QStringLiteral(QW_TEXT_FIXTURE)))
        if (e.toolkit != QLatin1String("Qt 5")) // KWrite's extents are unusable; it has no tests here
            QTest::newRow(qPrintable(e.editor.name)) << e << (e.toolkit == QLatin1String("GTK 4"));
}

void PlatformWaylandTest::nativeEditor()
{
    QFETCH(NativeEditor, editor);
    QFETCH(bool, screenRefused);
    QTemporaryDir dir;
    const QString file = writeNote(dir, QByteArray());
    QVERIFY(!file.isEmpty());
    auto app = startNativeEditor(editor, editor.editor.argsOpening(file, QByteArray()));
    const qint64 pid = app->pid();

    // In front with the keyboard: its frame is the ACTIVE one, told with its pid.
    QVERIFY2(waitForFocusedText(pid), "the editor never had a focused text field");
    const std::optional<AxFrame> front = axActiveFrame();
    QVERIFY(front);
    QCOMPARE(front->pid, pid);

    // Typed through the compositor.
    input::type(typed);
    std::optional<AxText> text;
    QVERIFY2(pollUntil(
                 [&] {
                     text = axFocusedText(pid);
                     return text && text->text.trimmed() == typed;
                 },
                 readBackWait, std::chrono::milliseconds(200)),
             qPrintable(text ? text->text : QStringLiteral("(no text)")));
    QVERIFY(text->editable);
    QVERIFY(text->editableTextInterface);
    const QImage before = settledGrab(compared);

    // The last word selected by keys: the selection's text and offsets, extents window-relative.
    keys({QStringLiteral("ctrl+End"), QStringLiteral("ctrl+shift+Left")});
    text = waitForSelection(pid, word, readBackWait);
    QVERIFY(text);
    QCOMPARE(text->selected, word);
    QCOMPARE(text->selectionStart, wordStart);
    QCOMPARE(text->selectionEnd, wordStart + int(word.size()));
    const QRect extents = text->windowExtents;
    QVERIFY(!extents.isEmpty());
    if (screenRefused)
        QVERIFY(text->screenExtents.isEmpty());
    else
        QCOMPARE(text->screenExtents, extents);

    // Where the highlight is drawn: the extents' size, away from them by the window's place
    // (the window is in the middle of the screen, its origin far from the screen's).
    const QImage after = settledGrab(compared, before);
    const QRect drawn = differenceBox(before, after, compared.topLeft());
    const QPoint origin = drawn.topLeft() - extents.topLeft();
    qInfo("%s: extents %d,%d %dx%d, drawn %d,%d %dx%d, window origin about %d,%d", qPrintable(editor.editor.name),
          extents.x(), extents.y(), extents.width(), extents.height(), drawn.x(), drawn.y(), drawn.width(),
          drawn.height(), origin.x(), origin.y());
    QVERIFY(!drawn.isEmpty());
    QVERIFY2(std::abs(drawn.width() - extents.width()) <= 8, "the highlight is not the selection's width");
    QVERIFY2(std::abs(drawn.height() - extents.height()) <= 8, "the highlight is not the selection's height");
    QVERIFY2(origin.x() > 100 && origin.y() > 100, "the extents are not relative to the window");

    // The pointer at screen coordinates: a drag over the drawn word selects it again.
    keys({QStringLiteral("End")});
    QVERIFY(waitForSelection(pid, QString(), readBackWait));
    const int middle = drawn.center().y();
    input::drag(QPoint(drawn.left() + 1, middle), QPoint(drawn.right() + 3, middle));
    text = waitForSelection(pid, word, readBackWait);
    QVERIFY(text);
    qInfo("dragged: '%s' %d-%d", qPrintable(text->selected), text->selectionStart, text->selectionEnd);
    QCOMPARE(text->selected, word);
    QCOMPARE(text->selectionStart, wordStart);
    QCOMPARE(axActiveFrame()->pid, pid);
}

// An X client in the same session: XWayland gives it an X window with its pid, and the
// session's input reaches it too.
void PlatformWaylandTest::xwaylandEditor()
{
    const QList<NativeEditor> editors = nativeEditors(QStringLiteral(QW_TEXT_FIXTURE));
    const NativeEditor &mousepad = editors.constFirst();
    QCOMPARE(mousepad.toolkit, QStringLiteral("GTK 3"));
    QTemporaryDir dir;
    const QString file = writeNote(dir, QByteArray());
    quint64 window = 0;
    auto app = startXWaylandEditor(mousepad, mousepad.editor.argsOpening(file, QByteArray()), &window);
    QVERIFY2(window, "no X window of mousepad on XWayland");
    QCOMPARE(windowPid(window), app->pid());
    QVERIFY(waitForFocusedText(app->pid()));
    QCOMPARE(axActiveFrame()->pid, app->pid());
    input::type(typed);
    std::optional<AxText> text;
    QVERIFY(pollUntil(
        [&] {
            text = axFocusedText(app->pid());
            return text && text->text.trimmed() == typed;
        },
        readBackWait, std::chrono::milliseconds(200)));
}

// KWrite (Qt 5) under qtwayland5: its text and selection are read, but it has no EditableText
// interface to write through.
void PlatformWaylandTest::kwriteHasNoEditableText()
{
    const QList<NativeEditor> editors = nativeEditors(QStringLiteral(QW_TEXT_FIXTURE));
    const auto kwrite = std::find_if(editors.cbegin(), editors.cend(),
                                     [](const NativeEditor &e) { return e.toolkit == QLatin1String("Qt 5"); });
    QVERIFY(kwrite != editors.cend());
    QTemporaryDir dir;
    const QString file = writeNote(dir, QByteArray());
    auto app = startNativeEditor(*kwrite, kwrite->editor.argsOpening(file, QByteArray()));
    QVERIFY2(waitForFocusedText(app->pid()), "KWrite never had a focused text field");
    QCOMPARE(axActiveFrame()->pid, app->pid());
    input::type(typed);
    keys({QStringLiteral("ctrl+End"), QStringLiteral("ctrl+shift+Left")});
    const std::optional<AxText> text = waitForSelection(app->pid(), word, readBackWait);
    QVERIFY(text);
    qInfo("KWrite: text '%s', selection %d-%d, editable %d, extents %d,%d %dx%d / %d,%d %dx%d", qPrintable(text->text),
          text->selectionStart, text->selectionEnd, text->editable, text->screenExtents.x(), text->screenExtents.y(),
          text->screenExtents.width(), text->screenExtents.height(), text->windowExtents.x(), text->windowExtents.y(),
          text->windowExtents.width(), text->windowExtents.height());
    QCOMPARE(text->text.trimmed(), typed);
    QCOMPARE(text->selectionStart, wordStart);
    QVERIFY(!text->editableTextInterface);
}

QTEST_MAIN(PlatformWaylandTest)
#include "tst_wayland.moc"
