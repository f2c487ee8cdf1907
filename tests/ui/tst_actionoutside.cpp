// A press outside the open menu's window, on the real desktop: seen through the display's raw
// button events while watched, and still delivered to the application clicked (mousepad takes
// the focus from the window that had it). A press inside the window is not reported.
#include "platform/shortcut/X11OutsideClicks.h"

#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWidget>
#include <QTest>

using namespace qw;

namespace {
QString xdotool(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}
} // namespace

class ActionOutsideTest : public QObject {
    Q_OBJECT
private slots:
    void pressOutsideIsSeenAndStillDelivered()
    {
        if (qEnvironmentVariableIsEmpty("QW_TEST_DESKTOP"))
            QSKIP("needs the test desktop (scripts/test-desktop.sh)");
        if (QStandardPaths::findExecutable(QStringLiteral("mousepad")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("mousepad or xdotool not installed (scripts/install-deps.sh)");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("note.txt"));
        QFile note(path);
        QVERIFY(note.open(QIODevice::WriteOnly));
        note.write("first line\nsecond line\n");
        note.close();
        QProcess editor;
        editor.start(QStringLiteral("mousepad"), {path});
        QString editorWindow;
        QTRY_VERIFY_WITH_TIMEOUT(
            !(editorWindow = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                      QStringLiteral("--pid"), QString::number(editor.processId())})
                                 .section(QLatin1Char('\n'), 0, 0))
                 .isEmpty(),
            20000);
        xdotool({QStringLiteral("windowmove"), QStringLiteral("--sync"), editorWindow, QStringLiteral("0"),
                 QStringLiteral("0")});
        xdotool({QStringLiteral("windowsize"), QStringLiteral("--sync"), editorWindow, QStringLiteral("600"),
                 QStringLiteral("400")});

        // The menu's stand-in, far from the editor; then a window of ours takes the focus.
        QWidget menu;
        menu.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                            Qt::WindowDoesNotAcceptFocus);
        menu.setAttribute(Qt::WA_ShowWithoutActivating);
        menu.setGeometry(800, 500, 200, 150);
        menu.show();
        QVERIFY(QTest::qWaitForWindowExposed(&menu));
        QWidget other;
        other.setGeometry(800, 100, 200, 150);
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        other.activateWindow();
        QTRY_COMPARE_WITH_TIMEOUT(xdotool({QStringLiteral("getactivewindow")}).toULongLong(), quint64(other.winId()),
                                  10000);

        X11OutsideClicks clicks;
        QSignalSpy outside(&clicks, &OutsideClicks::pressedOutside);
        clicks.watch({menu.winId()});
        QCOMPARE(clicks.watched(), QList<WId>{menu.winId()});
        // Inside the menu's window, then on the editor: the presses come in their order, so the
        // one report is the editor's; the editor has the click (it takes the focus).
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("900"), QStringLiteral("575"),
                 QStringLiteral("click"), QStringLiteral("1")});
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("200"), QStringLiteral("200"),
                 QStringLiteral("click"), QStringLiteral("1")});
        QTRY_VERIFY_WITH_TIMEOUT(outside.size() > 0, 5000);
        QCOMPARE(outside.size(), 1);
        // With where and when: the menu tells the rest of a double click on it from a click away.
        QCOMPARE(outside.first().at(1).toPoint(), QPoint(200, 200));
        QVERIFY(outside.first().at(0).toULongLong() > 0);
        QTRY_COMPARE_WITH_TIMEOUT(xdotool({QStringLiteral("getactivewindow")}), editorWindow, 10000);
        // No longer watched: the display's connection for it is closed.
        clicks.watch({});
        QVERIFY(clicks.watched().isEmpty());
        editor.kill();
        editor.waitForFinished(3000);
    }
};

QTEST_MAIN(ActionOutsideTest)
#include "tst_actionoutside.moc"
