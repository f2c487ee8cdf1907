// Under KWin, a process that never shows a window rewrites a selection in KWrite (native, under
// qtwayland5, no accessible write) through the paste: the key proof reads the accessibility bus
// and the clipboard is the seat's through data control, so neither needs a window of ours to
// have been active. The user's clipboard is the same afterwards.
#include "WaylandSession.h"
#include "support/AwaitTask.h"
#include "support/Waits.h"
#include "accessibility/AccessibilityManager.h"
#include "accessibility/TextInjectionService.h"

#include <QGuiApplication>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <algorithm>

using namespace qw;
using namespace qw::test;
using namespace std::chrono_literals;

namespace {
const QString fixture = QStringLiteral(QW_TEXT_FIXTURE);
const QString owner = QStringLiteral(QW_CLIPBOARD_OWNER);
const QString typed = QStringLiteral("alpha beta gamma");
const QString word = QStringLiteral("gamma");
const QString suggestion = QStringLiteral("calm \u00e9t\u00e9");
const QString userText = QStringLiteral("copied by the user \u2014 Gr\u00fc\u00dfe");

bool noWindowOfOurs()
{
    const QWindowList windows = QGuiApplication::topLevelWindows();
    return QGuiApplication::focusWindow() == nullptr &&
           std::none_of(windows.cbegin(), windows.cend(), [](QWindow *w) { return w->isVisible(); });
}
} // namespace

class WaylandWindowlessTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (!waylandSession() || !desktopAvailable() || sessionKind() != SessionKind::kde)
            QSKIP("needs the KDE Wayland test desktop (scripts/test-desktop.sh --session kde)");
    }

    void kwritePastedWithoutAWindow()
    {
        const NativeEditor kwriteEditor = nativeEditorOf(fixture, QStringLiteral("Qt 5"));
        if (kwriteEditor.editor.program.isEmpty() ||
            QStandardPaths::findExecutable(kwriteEditor.editor.program).isEmpty())
            QSKIP("KWrite not installed (scripts/install-deps.sh)");
        // The user's copy: a text and an image, from another program.
        App copied(owner, {QStringLiteral("own")});
        QVERIFY(!copied.waitForLine(QStringLiteral("ready"), 15000).isNull());

        AccessibilityManagerImpl monitor;
        QTRY_COMPARE_WITH_TIMEOUT(monitor.windowOriginStatus(), WindowOriginStatus::available, 15000);
        monitor.enableMonitoring();
        QTemporaryDir dir;
        auto kwrite = startNativeEditor(kwriteEditor,
                                        kwriteEditor.editor.argsOpening(writeNote(dir, QByteArray()), QByteArray()));
        const qint64 pid = kwrite->pid();
        QVERIFY(waitForFocusedText(pid));
        QTRY_COMPARE_WITH_TIMEOUT(axActiveFrame().value_or(AxFrame{}).pid, pid, 10000);
        input::type(typed);
        QCOMPARE(waitForText(pid, typed).trimmed(), typed);
        input::keys({QStringLiteral("ctrl+End"), QStringLiteral("ctrl+shift+Left")});
        QTRY_VERIFY_WITH_TIMEOUT(monitor.elementInfo() && monitor.elementInfo()->text == word, 20000);
        const ElementInfo info = *monitor.elementInfo();
        QVERIFY(noWindowOfOurs());

        DefaultTextInjectionService service;
        awaitTask(service.injectText(suggestion, info), 60000);
        const QString rewritten = QString(typed).replace(typed.size() - word.size(), word.size(), suggestion);
        QCOMPARE(waitForText(pid, rewritten), rewritten);
        QVERIFY(noWindowOfOurs());
        // Given back once the paste's delay is over.
        QString text;
        QVERIFY2(pollUntil(
                     [&] {
                         text = QString::fromUtf8(clipboardBytes(owner, QStringLiteral("text/plain")));
                         return text == userText;
                     },
                     15s, 300ms),
                 qPrintable(text));
        QImage image;
        QVERIFY(image.loadFromData(clipboardBytes(owner, QStringLiteral("image/png")), "PNG"));
        QCOMPARE(image.pixelColor(3, 3), QColor(Qt::red));
        monitor.disableMonitoring();
    }
};

QTEST_MAIN(WaylandWindowlessTest)
#include "tst_waylandwindowless.moc"
